// What became of one matching file when the run took it on: what kind of
// end it came to and, for a failure, the system's error code (the one the
// log line shows in "Access denied (N)"). The disposal makes it, the trash
// makes the part of it that concerns a move, the log line and the window's
// report are made from it.
#pragma once

#include <cstdint>

namespace tidora {

struct Outcome {
    enum class Kind : uint8_t {
        Done,        // deleted or moved to the trash; in a dry run: it would be
        Failed,      // the system refused; Error says why
        NoTrash,     // no trash on its file system may take it: left in place
        Declined,    // the user answered No, or unchecked it in the review
        LeftOut,     // changed since the filters admitted it, or inside a trash
        Changed,     // not what the user kept in the review: left alone
        NotStarted,  // a cancel came first: nothing done, nothing logged
        ForReview,   // collected for the review: handled once the user has seen it
    };

    Kind What = Kind::Done;
    int Error = 0;  // the system's error code: not 0 exactly when What is Failed

    // 0 is done; any other code is a failure with that code.
    static constexpr Outcome FromError(int error) {
        return error == 0 ? Outcome{} : Outcome{Kind::Failed, error};
    }
    static constexpr Outcome Of(Kind kind) { return Outcome{kind, 0}; }

    constexpr bool IsDone() const { return What == Kind::Done; }
    friend constexpr bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace tidora
