#include "notifier/wakeletAppDelegate.h"

#include "notifier/CProcessSpawner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const std::chrono::milliseconds kWatchInterval(500);

} // namespace

wakeletAppDelegate::wakeletAppDelegate(int argc, char** argv, CGuiLocator locator)
    : m_Locator(std::move(locator)) {
    if (argc >= 2)
        m_strWatchFile = argv[1];
}

wakeletAppDelegate::~wakeletAppDelegate() {
    // The watch thread must be gone before a quit request it may have posted is dropped.
    m_pWatch.reset();
    while (g_idle_remove_by_data(this)) {
    }
    if (m_pWindow)
        gtk_widget_destroy(m_pWindow);
}

void wakeletAppDelegate::applicationDidFinishLaunching() {
    m_pWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_pWindow), "Vistrel");
    gtk_window_set_default_size(GTK_WINDOW(m_pWindow), 280, 60);
    gtk_container_add(GTK_CONTAINER(m_pWindow), gtk_label_new("Vistrel has news for you."));
    // Mapped without taking focus: focus comes only from the user.
    gtk_window_set_focus_on_map(GTK_WINDOW(m_pWindow), FALSE);
    g_signal_connect(m_pWindow, "map-event", G_CALLBACK(OnMapped), this);
    g_signal_connect(m_pWindow, "focus-in-event", G_CALLBACK(OnFocusIn), this);
    g_signal_connect(m_pWindow, "destroy", G_CALLBACK(OnDestroy), this);
    gtk_widget_show_all(m_pWindow);

    if (m_strWatchFile)
        m_pWatch = std::make_unique<CTriggerWatch>(*m_strWatchFile, kWatchInterval,
                                                   [this] { g_idle_add(OnWatchFileGone, this); });
}

void wakeletAppDelegate::Run() {
    m_bRunning = true;
    gtk_main();
    m_bRunning = false;
}

void wakeletAppDelegate::applicationWillBecomeActive() {
    if (m_bActivated)
        return;
    m_bActivated = true;
    // The user asked for the GUI and sees nothing happen: say why on standard error.
    std::optional<std::string> gui = m_Locator.Find();
    if (!gui)
        std::fprintf(stderr, "wakelet: no GUI to start was found\n");
    else if (CProcessSpawner::Start(*gui) < 0)
        std::fprintf(stderr, "wakelet: cannot start the GUI %s: %s\n", gui->c_str(), std::strerror(errno));
    if (m_strWatchFile)
        ::unlink(m_strWatchFile->c_str());
    Quit();
}

void wakeletAppDelegate::Quit() {
    if (!m_bRunning)
        return;
    m_bRunning = false;
    gtk_main_quit();
}

gboolean wakeletAppDelegate::OnMapped(GtkWidget* widget, GdkEvent*, gpointer) {
    // The hint is written to the window only once the window is mapped; set earlier, the
    // toolkit drops it.
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), TRUE);
    return FALSE;
}

gboolean wakeletAppDelegate::OnFocusIn(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<wakeletAppDelegate*>(self)->applicationWillBecomeActive();
    return FALSE;
}

void wakeletAppDelegate::OnDestroy(GtkWidget*, gpointer self) {
    auto* delegate = static_cast<wakeletAppDelegate*>(self);
    delegate->m_pWindow = nullptr;
    delegate->Quit();
}

gboolean wakeletAppDelegate::OnWatchFileGone(gpointer self) {
    static_cast<wakeletAppDelegate*>(self)->Quit();
    return G_SOURCE_REMOVE;
}
