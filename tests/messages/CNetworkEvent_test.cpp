// A network event is its own status message: what a receiver serialises is the status as
// it is at that moment, also when the same event stands in the queue more than once.

#include "MessageTestSupport.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CNetworkEvent.h"
#include "messages/NetworkEventQueue.h"

#include <gtest/gtest.h>
#include <memory>

using namespace messagetest;

namespace {

typedef CNetworkEvent<CIdentifyDeviceStatus, INetworkEvent::eIdentifyDevice> IdentifyEvent;

std::string ResultLine(const INetworkEvent& event) {
    const std::string body = SaveXmlMessageBody(event.GetXmlMessage());
    const size_t at = body.find("<result>");
    return at == std::string::npos ? "" : body.substr(at, body.find('\n', at) - at);
}

} // namespace

TEST(CNetworkEvent, EnvelopeRefersToTheEventsOwnStatus) {
    CIdentifyDeviceStatus status(Mac("00:B0:52:00:00:07"));
    IdentifyEvent event(status);
    status.setResultFailed(); // the event holds a copy
    EXPECT_EQ(event.GetType(), INetworkEvent::eIdentifyDevice);
    EXPECT_EQ(event.GetXmlMessage().getPayload().get(), static_cast<CXmlMessageData*>(&event));
    EXPECT_EQ(ResultLine(event), "<result></result>");
    event.setResultOK();
    EXPECT_EQ(ResultLine(event), "<result>ok</result>");
    EXPECT_NE(SaveXmlMessageBody(event.GetXmlMessage()).find("<status>complete</status>"), std::string::npos);
}

TEST(CNetworkEvent, QueuedTwiceDeliversTheStatusOfTheMomentEachTime) {
    NetworkEventQueue queue;
    auto event = std::make_shared<IdentifyEvent>(CIdentifyDeviceStatus(Mac("00:B0:52:00:00:07")));
    std::weak_ptr<IdentifyEvent> alive = event;
    queue.push(event);
    queue.push(event);
    event.reset();
    std::vector<std::string> delivered;
    while (!queue.empty()) {
        delivered.push_back(ResultLine(*queue.front()));
        static_cast<IdentifyEvent&>(*queue.front()).setResultOK();
        queue.pop();
    }
    EXPECT_EQ(delivered, (std::vector<std::string>{"<result></result>", "<result>ok</result>"}));
    EXPECT_TRUE(alive.expired()) << "the last delivery drops the event";
}
