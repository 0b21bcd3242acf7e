// Who else can change a directory that drovel writes into: the trust rule of
// drovel(1)'s TRUST (why: docs/design.md).
#ifndef DROVEL_TRUST_H
#define DROVEL_TRUST_H

#include <string>

// Which part of the rule a directory fails.
enum class Untrusted { none, groupWritable, otherWritable, otherOwner, ancestor, otherUsersLink };

struct TrustCheck {
    Untrusted why = Untrusted::none;
    std::string resolved;  // the directory, absolute, its links and dot components resolved
    std::string failed;    // for ancestor: the directory on the way that fails
};

// Checks dir (relative to the current directory unless absolute). A path
// that names no directory passes, with resolved empty (nothing can be
// written into it). An owner that the user namespace does not map counts
// as root.
TrustCheck checkTrust(const std::string& dir);

// True when dir is an existing directory that fails the rule.
bool changeableByOthers(const std::string& dir);

// Whether what the user makes in dir belongs to the user, by a hidden
// directory made there and removed at once: false where a file server makes
// it another's (a squashed root's is nobody's); true where nothing can be
// made (what writes there says why).
bool madeThereIsOwn(const std::string& dir);

#endif
