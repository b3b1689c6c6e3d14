#pragma once

// Keeps a second simulator off a settings file this one runs on: both would save over each other at
// exit. The lock is a file beside the settings ("<file>.lock") that the system frees when the holder
// ends, however it ends; the file itself stays (removing it would let two runs lock two files).

#include <stdexcept>
#include <string>

namespace qvs {

// Another running process holds the file: its process id and name, where the system tells.
struct TSettingsLockError : std::runtime_error {
    TSettingsLockError(const std::string& configFile, int holderPid, const std::string& holderName);
    int HolderPid = 0;
    std::string HolderName;
};

class TSettingsLock {
public:
    TSettingsLock() = default;
    TSettingsLock(const TSettingsLock&) = delete;
    TSettingsLock& operator=(const TSettingsLock&) = delete;
    ~TSettingsLock() { Release(); }

    // Locks configFile for this process (a lock it holds already moves to the new file), making its
    // folder first. Throws TSettingsLockError when another process holds it, and std::runtime_error
    // with the reason when the lock cannot be taken, unless neither the file nor its folder may be
    // written: nothing is ever saved there then.
    void Take(const std::string& configFile);
    void Release();

private:
    int fd_ = -1;
};

}  // namespace qvs
