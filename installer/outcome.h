// What a step of the run returns: whether the run goes on, and the exit
// status when it does not.
#ifndef DROVEL_OUTCOME_H
#define DROVEL_OUTCOME_H

struct Outcome {
    bool goOn;
    int status;  // meaningful when goOn is false
};

inline Outcome goOn() { return {true, 0}; }
inline Outcome endRun(int status) { return {false, status}; }

#endif
