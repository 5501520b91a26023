#include "engine/io_error.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tovik {

std::string InOutErrorText(int code)
{
    switch (code) {
    case 2: return "File non trovato";
    case 3: return "Nome file non valido";
    case 4: return "Troppi file aperti";
    case 5: return "Accesso al file negato";
    case 100: return "Lettura doppo la fine del file";
    case 101: return "Disco pieno";
    case 106: return "Input numerico non valido";
    default: return "Errore I/O " + std::to_string(code);
    }
}

std::string WithFinalPeriod(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

EInOutError::EInOutError(int code) : std::runtime_error(InOutErrorText(code)), code_(code) {}

namespace {

// ENOENT means a missing file when the folder that should hold it exists,
// and a missing folder on the path otherwise.
int MissingFileCode(const char* path)
{
    if (!path)
        return 2;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty())
        return 2;
    std::error_code ec;
    return std::filesystem::is_directory(parent, ec) ? 2 : 3;
}

} // namespace

int CodeFromErrno(int err, const char* path)
{
    switch (err) {
    case ENOENT: return MissingFileCode(path);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case ENOSPC:
    case EDQUOT: return 112;  // the disk-full code users know from other systems
    case ETXTBSY: return 32;  // held by another program: the sharing violation
    // EIO is 5, which would read "Accesso al file negato"; show the
    // device-error code that other systems use for it instead.
    case EIO: return 1117;
    default: return err;
    }
}

void RaiseInOutError(int err, const char* path)
{
    throw EInOutError(CodeFromErrno(err, path));
}

} // namespace tovik
