// Finds the emulator's module relative to the running program and calls it.
#include "emulator/run_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "emulator/run_module.h"

namespace tovik::emulator {
namespace {

std::filesystem::path ModulePath()
{
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    return (program.parent_path() / kRunModuleFolder / kRunModuleFile).lexically_normal();
}

// The entry point; the module stays loaded until the program ends.
RunEntry LoadEntry()
{
    const std::string path = ModulePath().string();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        std::error_code failed;
        // The module is there: what it needs is not, and the package only
        // recommends mGBA's library.
        if (std::filesystem::is_regular_file(path, failed))
            throw RunModuleError("\"--run\" ha bisogno della libreria di mGBA, che non \xC3\xA8 installata: si installa "
                                 "con \"apt-get install libmgba0.10\" (" +
                                 std::string(why ? why : "errore sconosciuto") + ")");
        throw RunModuleError("impossibile caricare il modulo dell'emulatore " + path +
                             ", necessario per \"--run\" (serve la libreria mGBA, pacchetto libmgba0.10): " +
                             (why ? why : "errore sconosciuto"));
    }
    void* entry = ::dlsym(module, kRunEntryName);
    if (!entry)
        throw RunModuleError("il modulo dell'emulatore " + path + " non è di questa versione di tovik-dump");
    return reinterpret_cast<RunEntry>(entry);
}

} // namespace

GameRun RunGameInModule(std::span<const uint8_t> rom, const RunOptions& options)
{
    static const RunEntry entry = LoadEntry();
    GameRun run;
    std::string error;
    if (!entry(rom, options, run, error))
        throw RunModuleError("esecuzione della ROM in mGBA non riuscita: " + error);
    return run;
}

} // namespace tovik::emulator
