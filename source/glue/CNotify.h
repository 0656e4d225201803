#pragma once

#include <string>

// Draws the user's attention while no GUI is connected: writes one word into the
// trigger file that the session's notifier program watches. The file is removed when
// the service starts and when it ends.
class CNotify {
public:
    class InteractiveUser {
    public:
        explicit InteractiveUser(const std::string& triggerfile);
        ~InteractiveUser();
        InteractiveUser(const InteractiveUser&) = delete;
        InteractiveUser& operator=(const InteractiveUser&) = delete;

        // Replaces the file's content by the word; a file that cannot be written is skipped.
        void Show(const std::string& word);

    private:
        struct Detail {
            std::string triggerfile;
        };
        Detail m_detail;
    };

    CNotify(); // the trigger file from the settings
    explicit CNotify(const std::string& triggerfile);

    void AskForReboot() { m_user.Show("reboot"); }
    void UpdatesAvailable() { m_user.Show("updatesavailable"); }
    void UpdatesDownloaded() { m_user.Show("updatesdownloaded"); }
    void FirmwareAvailable() { m_user.Show("firmwareavailable"); }

private:
    InteractiveUser m_user;
};
