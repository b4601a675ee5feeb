// errno values in the Windows error codes that the rest of the engine and the
// log lines speak.
#pragma once

namespace tidora {

// The Windows error code for a failed call's errno. Never 0: a failure whose
// errno was lost still reports a failure.
int ErrorCodeFromErrno(int err);

}  // namespace tidora
