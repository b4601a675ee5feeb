/*
 * Turns errno values into Windows error codes by a linear search through a constant table of
 * pairs. Several errno values may share one code, so the translation cannot be reversed. Values
 * not in the table, 0 among them, end in the general failure code, which keeps the result nonzero.
 */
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
// Shared by the errno values of a lost or unreachable server, from ESTALE to EREMOTEIO, which
// keeps them apart from a local disk's EIO.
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

// The table fills this by position and both members are int, so a swapped pair would still
// compile: errno first, Windows code second.
struct ErrnoCode {
    int Errno;
    int Code;
};

// Any other errno is a general failure.
constexpr ErrnoCode kErrnoCodes[] = {
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EROFS, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EBUSY, kErrorSharingViolation},
    {ETXTBSY, kErrorSharingViolation},
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorFileNotFound},
    {ENAMETOOLONG, kErrorFilenameExcedRange},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskQuotaExceeded},
    {EIO, kErrorIoDevice},
    {ELOOP, kErrorCantResolveFilename},
    {EEXIST, kErrorFileExists},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EXDEV, kErrorNotSameDevice},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {ENOMEM, kErrorNotEnoughMemory},
    {EINVAL, kErrorInvalidParameter},
    {EBADF, kErrorInvalidHandle},
    {EAGAIN, kErrorLockViolation},
    {EFBIG, kErrorFileTooLarge},
    {ENXIO, kErrorNotReady},
    {ENODEV, kErrorNotReady},
    {ENOMEDIUM, kErrorNotReady},
    {EOPNOTSUPP, kErrorNotSupported},
    {ENOSYS, kErrorNotSupported},
    {ENOTTY, kErrorInvalidFunction},
    {EINTR, kErrorOperationAborted},
    {ECANCELED, kErrorOperationAborted},
    {ESTALE, kErrorUnexpectedNetError},
    {ENOTCONN, kErrorUnexpectedNetError},
    {ECONNRESET, kErrorUnexpectedNetError},
    {ECONNABORTED, kErrorUnexpectedNetError},
    {ENETDOWN, kErrorUnexpectedNetError},
    {ENETUNREACH, kErrorUnexpectedNetError},
    {EHOSTDOWN, kErrorUnexpectedNetError},
    {EHOSTUNREACH, kErrorUnexpectedNetError},
    {ETIMEDOUT, kErrorUnexpectedNetError},
    {EREMOTEIO, kErrorUnexpectedNetError},
};

}  // namespace

// The first match wins. On Linux EWOULDBLOCK equals EAGAIN, so a lock held elsewhere gives 33
// without a row of its own; a second row for the same number would never be reached.
int ErrorCodeFromErrno(int err) {
    for (const ErrnoCode& known : kErrnoCodes)
        if (known.Errno == err) return known.Code;
    // For example, err = 0 matches no row and returns 31.
    return kErrorGenFailure;
}

}  // namespace tidora
