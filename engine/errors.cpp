// Error texts by code and the mapping from errno to the codes users see.
#include "engine/errors.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tovik {

std::string InOutErrorText(int code)
{
    for (const InOutErrorEntry& entry : kInOutErrorTexts) {
        if (entry.code == code)
            return std::string(entry.text);
    }
    return std::string(kOtherInOutErrorText) + std::to_string(code);
}

std::string WithFinalPeriod(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

EInOutError::EInOutError(int code, std::string path)
    : std::runtime_error(InOutErrorText(code)), code_(code), path_(std::move(path))
{
}

namespace {

// ENOENT means a missing file when the folder that should hold it exists,
// and a missing folder on the path otherwise.
int MissingFileCode(const char* path)
{
    if (!path)
        return kFileNotFoundCode;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty())
        return kFileNotFoundCode;
    std::error_code ec;
    return std::filesystem::is_directory(parent, ec) ? kFileNotFoundCode : kInvalidFileNameCode;
}

} // namespace

int CodeFromErrno(int err, const char* path)
{
    switch (err) {
    case ENOENT: return MissingFileCode(path);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kInvalidFileNameCode;
    case EMFILE:
    case ENFILE: return kTooManyOpenFilesCode;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDeniedCode;
    case ENOSPC:
    case EDQUOT: return kNoSpaceCode;
    case ETXTBSY: return kSharingViolationCode;
    // EIO is 5, which would read "Accesso al file negato"; show the
    // device-error code that other systems use for it instead.
    case EIO: return kDeviceErrorCode;
    default: return err;
    }
}

void RaiseInOutError(int err, const char* path)
{
    throw EInOutError(CodeFromErrno(err, path), path ? path : "");
}

} // namespace tovik
