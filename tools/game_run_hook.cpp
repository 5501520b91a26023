// The run behind tovik-dump --run, as the user sees it on standard error: a
// bar of the frames run when it is a terminal, then what the run came to.
#include "tools/game_run_hook.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "emulator/run_loader.h"
#include "engine/hex.h"
#include "hints/whole_file.h"

namespace tovik {
namespace {

using emulator::GameRun;
using emulator::RunEnd;

constexpr uint32_t kBarWidth = 40;

// The bar, redrawn only when it would look different.
class ProgressBar {
public:
    void Show(uint32_t done, uint32_t total)
    {
        const uint32_t filled = uint32_t(uint64_t(done) * kBarWidth / total);
        const uint32_t percent = uint32_t(uint64_t(done) * 100 / total);
        if (percent == shownPercent_)
            return;
        shownPercent_ = percent;
        std::fprintf(stderr, "\r[%s%s] %u/%u fotogrammi", std::string(filled, '#').c_str(),
                     std::string(kBarWidth - filled, '.').c_str(), done, total);
        std::fflush(stderr);
    }

    ~ProgressBar()
    {
        if (shownPercent_ != kNone)
            std::fputs("\r\033[K", stderr);  // the summary line takes its place
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    uint32_t shownPercent_ = kNone;
};

std::string Summary(const GameRun& run, uint32_t frames)
{
    std::string line = "tovik-dump: ROM eseguita in mGBA per " + std::to_string(run.frames) + " fotogrammi";
    if (run.end == RunEnd::Completed)
        return line;
    line += " su " + std::to_string(frames);
    if (run.end == RunEnd::Undefined) {
        line += ": la CPU si \xC3\xA8 fermata su un opcode non definito all'indirizzo ";
        AppendHexDigits(line, run.endPc, 4);
        return line;
    }
    return line + ": la CPU si \xC3\xA8 bloccata";
}

} // namespace

std::function<CodeHints(std::span<const uint8_t>)> GameRunHook(uint32_t frames, const std::string& keysPath)
{
    emulator::RunOptions options;
    options.frames = frames;
    if (!keysPath.empty())
        options.script = emulator::KeyScript::Parse(ReadWholeFile(keysPath), keysPath);
    return [options](std::span<const uint8_t> rom) {
        GameRun run;
        {
            emulator::RunOptions shown = options;
            std::unique_ptr<ProgressBar> bar;
            if (::isatty(STDERR_FILENO)) {
                bar = std::make_unique<ProgressBar>();
                shown.progress = [&bar](uint32_t done, uint32_t total) { bar->Show(done, total); };
            }
            run = emulator::RunGameInModule(rom, shown);
        }
        std::fprintf(stderr, "%s\n", Summary(run, options.frames).c_str());
        return std::move(run.hints);
    };
}

} // namespace tovik
