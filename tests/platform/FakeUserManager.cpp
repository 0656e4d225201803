// vx_fake_user_manager ADDRESS [ENTRY...]: stands in for a user's systemd user manager on
// the bus at ADDRESS. It takes the manager's name and serves the ENTRY arguments as the
// Environment property of its manager object; it prints "ready" once the name is its own
// and runs until it is killed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace {

int GetEnvironment(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/, const char* /*property*/,
                   sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    const auto& entries = *static_cast<const std::vector<std::string>*>(userdata);
    int result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "s");
    for (const std::string& entry : entries)
        if (result >= 0)
            result = sd_bus_message_append_basic(reply, SD_BUS_TYPE_STRING, entry.c_str());
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("Environment", "as", GetEnvironment, 0, 0), SD_BUS_VTABLE_END};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vx_fake_user_manager ADDRESS [ENTRY...]\n");
        return 2;
    }
    std::vector<std::string> entries(argv + 2, argv + argc);
    sd_bus* bus = nullptr;
    int result = sd_bus_new(&bus);
    if (result >= 0)
        result = sd_bus_set_address(bus, argv[1]);
    if (result >= 0)
        result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0)
        result = sd_bus_start(bus);
    if (result >= 0)
        result = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1",
                                          "org.freedesktop.systemd1.Manager", kManager, &entries);
    if (result >= 0)
        result = sd_bus_request_name(bus, "org.freedesktop.systemd1", 0);
    if (result < 0) {
        std::fprintf(stderr, "vx_fake_user_manager: cannot serve on %s: error %d\n", argv[1], -result);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        result = sd_bus_process(bus, nullptr);
        if (result < 0)
            return 1;
        if (result == 0 && sd_bus_wait(bus, UINT64_MAX) < 0)
            return 1;
    }
}
