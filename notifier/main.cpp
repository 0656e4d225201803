// wakelet: started with the path of the service's trigger file, asks for the user's
// attention and starts the GUI when the user activates it.
#include "notifier/CGuiLocator.h"
#include "notifier/wakeletAppDelegate.h"

#include <cstdio>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    // The toolkit's own options (--display, --name, ...) come first and are taken out of
    // the list here; the trigger file is the first argument left after them.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "wakelet: cannot open the display\n");
        return 1;
    }
    wakeletAppDelegate delegate(argc, argv, CGuiLocator::FromEnvironment());
    delegate.applicationDidFinishLaunching();
    delegate.Run();
    return 0;
}
