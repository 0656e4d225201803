#pragma once

#include "notifier/CGuiLocator.h"
#include "notifier/CTriggerWatch.h"

#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>

// The notifier: a small window that asks for the user's attention (the urgency hint of a
// window mapped without taking focus) while the service's trigger file exists. When the
// window gains focus (the user activated it) the GUI is started, the trigger file is
// deleted and the program quits; when the trigger file disappears on its own, or the
// window is closed, the program quits without doing anything.
class wakeletAppDelegate {
public:
    // Remembers the first argument after the program path as the trigger file (the
    // arguments as the toolkit left them).
    wakeletAppDelegate(int argc, char** argv, CGuiLocator locator);
    ~wakeletAppDelegate();
    wakeletAppDelegate(const wakeletAppDelegate&) = delete;
    wakeletAppDelegate& operator=(const wakeletAppDelegate&) = delete;

    // After the toolkit is initialised: shows the window, requests attention and starts
    // watching the trigger file.
    void applicationDidFinishLaunching();

    // Runs the event loop until the program is asked to quit.
    void Run();

    GtkWidget* window() const { return m_pWindow; }
    const std::optional<std::string>& watchFile() const { return m_strWatchFile; }

private:
    void applicationWillBecomeActive();
    void Quit();

    static gboolean OnMapped(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean OnFocusIn(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void OnDestroy(GtkWidget* widget, gpointer self);
    static gboolean OnWatchFileGone(gpointer self);

    GtkWidget* m_pWindow = nullptr;
    std::optional<std::string> m_strWatchFile;
    CGuiLocator m_Locator;
    std::unique_ptr<CTriggerWatch> m_pWatch;
    bool m_bRunning = false;
    bool m_bActivated = false;
};
