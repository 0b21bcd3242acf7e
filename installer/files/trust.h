// Who else can change a directory that drovel writes into.
//
// The rule, for the staging place, a chosen place and the directory that
// will hold a new one: every directory on the way to it, itself included,
// belongs to the user who runs drovel or to root, and nobody else can
// change it (not writable by its group or by others unless it has the
// sticky bit, as /tmp); every symbolic link on the way belongs to that user
// or to root. Otherwise a co-user could rename the staging directory away,
// or repoint a link, and put a tree of their own in its place, which the
// installation tool would then install and "Save" would keep. Once a place
// passes, drovel works with the path the check resolved, never with the
// links it went through.
//
// Run in a user namespace that does not map every user, drovel cannot tell
// root's files outside it from other users': all show one unmapped owner,
// which then counts as root (the tests of a normal user run so).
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
// that names no directory passes (it is judged by what is done with it:
// nothing can be written into it), with resolved empty.
TrustCheck checkTrust(const std::string& dir);

// True when dir is an existing directory that fails the rule.
bool changeableByOthers(const std::string& dir);

// Whether what the user makes in dir belongs to the user: a directory is
// made there (a hidden one, removed at once) and its owner looked at. False
// where a file server makes it another's (NFS maps a squashed root to
// nobody, whom every squashed root can act as); true where nothing can be
// made (what writes there says why).
bool madeThereIsOwn(const std::string& dir);

#endif
