// Every text that the installer shows the user, in one place. Texts that
// hold a path or a command line are composed whole, never shortened.
#ifndef DROVEL_MESSAGES_H
#define DROVEL_MESSAGES_H

#include <string>

// Button labels.
extern const char* const okLabel;
extern const char* const cancelLabel;
extern const char* const chooseAnotherLabel;
extern const char* const saveLabel;
extern const char* const removeLabel;
extern const char* const tryAgainLabel;
extern const char* const letMeTryAgainLabel;
extern const char* const sureLabel;

extern const char* const busyMessage;
extern const char* const savingMessage;           // the note while a save copies across file systems
extern const char* const installToolNotStarted;   // D3
extern const char* const keepQuestion;            // D4
extern const char* const alreadySomething;        // D7
extern const char* const cannotMakeDirectory;     // D8
extern const char* const untrustedDirectory;      // a chosen directory that other users can change
extern const char* const reallyDiscard;           // D9

// Why a candidate of the staging search was refused.
enum CandidateFailure { CandidateMissing, CandidateNoRoom, CandidateNotWritable, CandidateUntrusted };
std::string candidateFailureText(CandidateFailure failure, const std::string& candidate);

std::string commandNotStartedText(const std::string& line, int result);  // D1
std::string unpackFailedText(const std::string& archive);                // D2
std::string namedKeepQuestion(const std::string& staging);               // D5
std::string savedText(const std::string& distSource);                    // D6
std::string keptText(const std::string& chosen);                         // D10
// A move that left part of the distribution behind: where the rest is.
std::string notAllMovedText(const std::string& target, const std::string& staging, bool intoDistSource);
// "Remove" (or "Yes, I'm sure") that could not remove everything.
std::string notRemovedText(const std::string& staging);
// A save across file systems whose copy is whole but whose sources stay.
std::string copiedButLeftText(const std::string& target, const std::string& staging);
// A second run on the same download, once the first let go of it.
std::string handledElsewhereText(const std::string& archive);
// "Save" when the staging directory is gone (the installation tool removed it).
std::string stagingGoneText(const std::string& staging);

#endif
