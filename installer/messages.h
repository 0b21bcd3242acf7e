// Every text that the installer shows the user, composed whole, never
// shortened. Composed texts come translated (textDomain, dialogs.h); the
// constants are translated where the dialogs show them.
#ifndef DROVEL_MESSAGES_H
#define DROVEL_MESSAGES_H

#include <string>

#include <cstdint>

#include "window/dialogs.h"
#include "installer/files/dirops.h"
#include "installer/files/trust.h"

// Takes the user's language from the environment, its catalog from
// PREFIX/share/locale beside PREFIX/bin/drovel.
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
// A damaged archive (toolPresent: with the sentence naming the tool).
std::string unpackFailedText(const std::string& archive, bool toolPresent);
// Added to it for a download that ends early.
std::string endsEarlyText(const std::string& archive);
// An unpack that a limit of the process, not the archive, stopped.
enum class SystemLimit { fileSize, processes, memory, feederDied };
std::string systemLimitText(const std::string& archive, SystemLimit limit);
// tar failed where the feeder found no damage (checked: to the archive's end).
std::string notWrittenText(const std::string& archive, bool checked);
// A download that could not be read (why: the system's own words).
std::string unreadableText(const std::string& archive, const std::string& why);
// Added to an unpack's notice when part of a tree stays.
std::string unpackLeftText(const std::string& staging);
std::string emptyDownloadText(const std::string& archive);  // a download of 0 bytes
std::string notAnArchiveText(const std::string& archive);   // neither tar nor a compressed format
// The keep question's line on a /usr/dist that fails the trust rule at failed.
std::string distSourceRefusedText(const std::string& distSource, Untrusted why, const std::string& failed);
// The same line where what is made in /usr/dist would not be the user's.
std::string distSourceNotOwnText(const std::string& distSource);
// "Remove" after an installation that did not succeed, the download emptied.
std::string onlyCopyText(const std::string& archive, const std::string& staging);
std::string namedKeepQuestion(const std::string& staging);  // keep it, named, elsewhere?
std::string savedText(const std::string& distSource);       // saved into /usr/dist
// Kept under the chosen name (toolPresent as for unpackFailedText).
std::string keptText(const std::string& chosen, bool toolPresent);
// A move that left part behind: where the rest is.
std::string notAllMovedText(const std::string& target, const std::string& staging, bool intoDistSource);
// A save that moved nothing (staging named when given: the run ends).
std::string nothingMovedText(const std::string& target, const std::string& staging = "");
// Why a move left entries where they were: cause, with the name taken (by
// another user's entry: othersEntry) or the room needed and free.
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
