// Who else can change a directory that drovel writes into.
//
// The rule, for the staging place, a chosen place and the directory that
// will hold a new one: the directory and each of its ancestors up to "/"
// belong to the user who runs drovel or to root, and nobody else can change
// them: none is writable by its group or by others unless it has the sticky
// bit (then nobody can rename or remove what another user put there, as in
// /tmp). Otherwise a co-user could rename the staging directory away and
// put a tree of their own in its place, which the installation tool would
// then install and "Save" would keep. The rule is taken of the directory a
// path resolves to, through its symbolic links.
//
// Run in a user namespace that does not map every user, drovel cannot tell
// root's directories outside it from other users': all show one unmapped
// owner, which then counts as root (the tests of a normal user run so).
#ifndef DROVEL_TRUST_H
#define DROVEL_TRUST_H

#include <string>

// True when dir is an existing directory (after its symbolic links) of
// which it or an ancestor fails the rule. A path that names no directory is
// judged by what is done with it (it cannot be written into).
bool changeableByOthers(const std::string& dir);

#endif
