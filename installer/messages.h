// Every text that the installer shows the user, in one place. Texts that
// hold a path or a command line are composed whole, never shortened. The
// texts are the message ids of the catalogs (domain textDomain, dialogs.h):
// composed ones come in the user's language; the constants are translated
// where the dialogs show them.
#ifndef DROVEL_MESSAGES_H
#define DROVEL_MESSAGES_H

#include <string>

#include <cstdint>

#include "window/dialogs.h"
#include "installer/files/dirops.h"
#include "installer/files/trust.h"

// Takes the user's language from the environment and finds its catalog
// beside the program: PREFIX/share/locale for PREFIX/bin/drovel (the build
// tree's build/share/locale too).
void useUsersLanguage();

// Button labels.
extern const char* const okLabel;
extern const char* const cancelLabel;
extern const char* const chooseAnotherLabel;
extern const char* const saveLabel;
extern const char* const removeLabel;
extern const char* const tryAgainLabel;
extern const char* const letMeTryAgainLabel;
extern const char* const sureLabel;
extern const char* const keepItLabel;

extern const char* const busyMessage;
extern const char* const savingMessage;            // the note while a save copies across file systems
extern const char* const removingMessage;          // the note while Remove takes long
extern const char* const removingUnpackedMessage;  // the note while an unpack past the room is removed
extern const char* const installToolNotStarted;    // the installation tool could not be started
extern const char* const keepQuestion;             // keep it in /usr/dist?
extern const char* const alreadySomething;         // a chosen name that is no directory
extern const char* const cannotMakeDirectory;      // a chosen directory that cannot be made
extern const char* const untrustedDirectory;       // a chosen directory that other users can change
extern const char* const notOwnDirectory;          // a chosen directory where what is made is not the user's
extern const char* const reallyDiscard;            // the chooser cancelled: sure?

// Why a candidate of the staging search was refused.
enum class CandidateFailure { missing, noRoom, notWritable, untrusted };
std::string candidateFailureText(CandidateFailure failure, const std::string& candidate);

std::string commandNotStartedText(const std::string& line, int result);  // the shell could not be started
// A damaged archive; without the installation tool the sentence that sends
// the user to it is left out.
std::string unpackFailedText(const std::string& archive, bool toolPresent);
// Added to it when the download ends before its last member.
std::string endsEarlyText(const std::string& archive);
// An unpack that a limit of the process, not the archive, stopped.
enum class SystemLimit { fileSize, processes, memory, feederDied };
std::string systemLimitText(const std::string& archive, SystemLimit limit);
// An archive that tar could not unpack though the feeder found no damage
// in it (checked: read to its end and sound; else tar ended before it).
std::string notWrittenText(const std::string& archive, bool checked);
// A download that could not be read (why: the system's own words).
std::string unreadableText(const std::string& archive, const std::string& why);
// The paragraph added to an unpack's notice when part of a tree stays.
std::string unpackLeftText(const std::string& staging);
std::string emptyDownloadText(const std::string& archive);  // a download of 0 bytes
std::string notAnArchiveText(const std::string& archive);   // neither tar nor a compressed format
// The line added to the keep question when /usr/dist exists but fails the
// trust rule: why it was not used (failed: the directory or link at fault).
std::string distSourceRefusedText(const std::string& distSource, Untrusted why, const std::string& failed);
// The same line when what drovel would make in /usr/dist would not be the
// user's (a file server that maps the user to another).
std::string distSourceNotOwnText(const std::string& distSource);
// "Remove" after an installation that did not succeed, the download emptied.
std::string onlyCopyText(const std::string& archive, const std::string& staging);
std::string namedKeepQuestion(const std::string& staging);  // keep it, named, elsewhere?
std::string savedText(const std::string& distSource);       // saved into /usr/dist
// Kept under the chosen name; without the installation tool the sentences
// that send the user to it are left out.
std::string keptText(const std::string& chosen, bool toolPresent);
// A move that left part of the distribution behind: where the rest is.
std::string notAllMovedText(const std::string& target, const std::string& staging, bool intoDistSource);
// A save that moved nothing: the distribution is all where it was (in
// staging, said when it is given: the run ends there).
std::string nothingMovedText(const std::string& target, const std::string& staging = "");
// Why a move left entries where they were (cause a MoveCause of dirops.h):
// the name another user's entry (othersEntry) or one of the user's own
// holds in target, no right to write there, or the room it needs and has.
std::string moveCauseText(MoveCause cause, const std::string& target, const std::string& name, bool othersEntry,
                          uint64_t needed, uint64_t free);
// "Remove" (or "Yes, I'm sure") that could not remove everything.
std::string notRemovedText(const std::string& staging);
// A save across file systems whose copy is whole but whose sources stay.
std::string copiedButLeftText(const std::string& target, const std::string& staging);
// A second run on the same download while the first unpacks it.
std::string anotherRunUnpackingText(const std::string& archive);
// A second run on the same download, once the first let go of it.
std::string handledElsewhereText(const std::string& archive);
// "Save" when the staging directory is gone (the installation tool removed it).
std::string stagingGoneText(const std::string& staging);

#endif
