/*
 * Runs the process-wide set-up steps in order and stops at the first failure, leaving its message
 * in `error`.
 */
#include "app/core_startup.h"

#include "platform/preferences.h"
#include "platform/program_directory.h"
#include "protocols/taxode.h"
#include "storage/packet_buffer.h"

bool StartCore(std::string& error) {
    if (!InitializePreferences()) {
        error = "Couldn't initialize preferences!";
        return false;
    }
    if (!enterProgramDirectory(ProgramDirectory())) {
        error = "Cannot use the program directory " + ProgramDirectory();
        return false;
    }
    if (!loadTaxodes()) {
        error = "Couldn't initialize Taxodes.";
        return false;
    }
    // Reached only after every step above succeeded, so a failed start installs no classifier
    // here.
    setFrameClassifier(classifyFrame);
    return true;
}
