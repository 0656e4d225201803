// wakelet: started with the path of the service's trigger file, asks for the user's
// attention and starts the GUI when the user activates it.
#include "notifier/CGuiLocator.h"
#include "notifier/wakeletAppDelegate.h"

#include <cstdio>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    // The trigger file is the first argument as given, before the toolkit takes its own
    // options out of the list.
    wakeletAppDelegate delegate(argc, argv, CGuiLocator::FromEnvironment());
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "wakelet: cannot open the display\n");
        return 1;
    }
    delegate.applicationDidFinishLaunching();
    delegate.Run();
    return 0;
}
