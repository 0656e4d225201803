/*
 * Carries one update state as text through the message archive. The empty tag types select a
 * constructor, and each tagged constructor stores the status word spelled like its tag. A
 * default-constructed object has an empty status, which is the starting point for loading.
 */
#pragma once

#include "messages/CXmlMessageData.h"

#include <string>

// "UpdateIndication": the state of the software update check and download; after a setup
// program was downloaded also its command line and working directory.
class CUpdateIndication : public CXmlMessageData {
    VX_XML_MESSAGE_DECLARE()

public:
    // The tags hold no data; choosing the state by type means a misspelt state fails to compile
    // instead of sending an unknown word.
    struct available {};
    struct downloaded_setup {};
    struct downloaded_other {};
    struct none {};
    struct check_failed {};
    struct download_failed {};

    CUpdateIndication() = default;
    explicit CUpdateIndication(available) : m_status("available") {}
    CUpdateIndication(downloaded_setup, const std::string& commandLine, const std::string& workDir)
        : m_status("downloaded_setup"), m_commandline(commandLine), m_workdir(workDir) {}
    explicit CUpdateIndication(downloaded_other) : m_status("downloaded_other") {}
    explicit CUpdateIndication(none) : m_status("none") {}
    explicit CUpdateIndication(check_failed) : m_status("check_failed") {}
    explicit CUpdateIndication(download_failed) : m_status("download_failed") {}

    const std::string& getStatus() const { return m_status; }
    const std::string& getCommandLine() const { return m_commandline; }
    const std::string& getWorkDir() const { return m_workdir; }

private:
    std::string m_status;
    // Of the constructors, only the downloaded_setup one fills this and the working directory;
    // after the others both are empty.
    std::string m_commandline;
    std::string m_workdir;
};
