// Writing the output folder all at once or not at all.
#include "source/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/errors.h"
#include "engine/posix_file.h"

namespace tovik {

OutputFolder::~OutputFolder()
{
    for (const auto& [temporary, final] : files_)
        ::unlink(temporary.c_str());
    // Only succeeds for folders left empty, innermost first.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        ::rmdir(it->c_str());
}

void OutputFolder::MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) {
        created_.push_back(path);
        return;
    }
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        RaiseInOutError(ENOTDIR, dir_.c_str());
    }
    RaiseInOutError(err, dir_.c_str());
}

void OutputFolder::Create()
{
    if (dir_.empty())
        RaiseInOutError(ENOENT, dir_.c_str());
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : std::filesystem::path(dir_)) {
        prefix /= part;
        if (part == "/" || part.empty() || part == "." || part == "..")
            continue;
        MakeFolder(prefix.string());
    }
}

void OutputFolder::CreateSubfolder(const std::string& name)
{
    MakeFolder(dir_ + "/" + name);
}

void OutputFolder::Write(const std::string& name, std::string_view head, std::string_view body)
{
    const std::filesystem::path final = std::filesystem::path(dir_) / name;
    const std::filesystem::path temporary =
        final.parent_path() / ("." + final.filename().string() + ".tmp-" + std::to_string(::getpid()));
    files_.emplace_back(temporary.string(), final.string());
    try {
        File file = File::CreateForWriting(temporary.string());
        file.WriteAll(head.data(), head.size());
        file.WriteAll(body.data(), body.size());
        file.Close();
    } catch (const EInOutError& error) {
        throw EInOutError(error.Code(), dir_);  // the folder the user named, not a temporary file
    }
}

void OutputFolder::Commit()
{
    for (const auto& [temporary, final] : files_) {
        if (::rename(temporary.c_str(), final.c_str()) != 0)
            RaiseInOutError(errno, dir_.c_str());
    }
    files_.clear();
    created_.clear();
}

} // namespace tovik
