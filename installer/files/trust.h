// The trust rule of drovel(1)'s TRUST (why: docs/design.md).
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

// Checks dir; one that names no directory passes, resolved empty.
TrustCheck checkTrust(const std::string& dir);

// True when dir is an existing directory that fails the rule.
bool changeableByOthers(const std::string& dir);

// Whether what the user makes in dir is the user's (not where NFS squashes
// root), tried with a hidden directory; true where nothing can be made.
bool madeThereIsOwn(const std::string& dir);

#endif
