#include "engine/posix/PosixErrors.h"

#include <cerrno>

namespace tidora {

namespace {

// Windows codes used below, by their Windows names.
constexpr int kErrorInvalidFunction = 1;
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidHandle = 6;
constexpr int kErrorNotEnoughMemory = 8;
constexpr int kErrorNotSameDevice = 17;
constexpr int kErrorNotReady = 21;
constexpr int kErrorGenFailure = 31;
constexpr int kErrorSharingViolation = 32;
constexpr int kErrorLockViolation = 33;
constexpr int kErrorNotSupported = 50;
constexpr int kErrorUnexpectedNetError = 59;
constexpr int kErrorFileExists = 80;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorDirNotEmpty = 145;
constexpr int kErrorFilenameExcedRange = 206;
constexpr int kErrorFileTooLarge = 223;
constexpr int kErrorIoDevice = 1117;
constexpr int kErrorOperationAborted = 995;
constexpr int kErrorDiskQuotaExceeded = 1295;
constexpr int kErrorCantResolveFilename = 1921;

}  // namespace

int ErrorCodeFromErrno(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kErrorAccessDenied;
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case ENOENT:
        case ENOTDIR:
            return kErrorFileNotFound;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case ENOSPC:
            return kErrorDiskFull;
        case EDQUOT:
            return kErrorDiskQuotaExceeded;
        case EIO:
            return kErrorIoDevice;
        case ELOOP:
            return kErrorCantResolveFilename;
        case EEXIST:
            return kErrorFileExists;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case EXDEV:
            return kErrorNotSameDevice;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EINVAL:
            return kErrorInvalidParameter;
        case EBADF:
            return kErrorInvalidHandle;
        case EAGAIN:
            return kErrorLockViolation;
        case EFBIG:
            return kErrorFileTooLarge;
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM:
            return kErrorNotReady;
        case EOPNOTSUPP:
        case ENOSYS:
            return kErrorNotSupported;
        case ENOTTY:
            return kErrorInvalidFunction;
        case EINTR:
        case ECANCELED:
            return kErrorOperationAborted;
        case ESTALE:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ETIMEDOUT:
        case EREMOTEIO:
            return kErrorUnexpectedNetError;
        default:
            return kErrorGenFailure;
    }
}

}  // namespace tidora
