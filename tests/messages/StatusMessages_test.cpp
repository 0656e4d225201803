/*
 * Pins the status and result words of the service's answer messages and the XML some of them
 * produce. A status starts out empty or "running" and becomes "complete" once a result is known,
 * which comes from a tag type passed to the constructor, from a setter, or from counters that
 * reach a total. The tests read the words through the getters, or save the object and compare the
 * whole body, so a renamed word or a reordered element shows up here.
 */
#include "MessageTestSupport.h"
#include "messages/CAddRemoteAdapterStatus.h"
#include "messages/CDisableLEDsStatus.h"
#include "messages/CDisableStandbyStatus.h"
#include "messages/CGetManualResponse.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "messages/CSupportInfoSendStatus.h"
#include "messages/CUpdateIndication.h"
#include "messages/CUseEncryptionPasswordStatus.h"

#include <gtest/gtest.h>
#include <type_traits>

using namespace messagetest;

namespace {
const CMACAddress kMac = Mac("00:B0:52:00:00:07");

// Works for any status class with both getters, without a common base; the pair lets one
// comparison cover both words. CSetNetworkPasswordStatus is checked through getStatus() alone.
template <class Status>
std::pair<std::string, std::string> StatusAndResult(const Status& status) {
    return {status.getStatus(), status.getResult()};
}
} // namespace

TEST(StatusMessages, ConstructorsAndSetters) {
    using P = std::pair<std::string, std::string>;
    // The three ways to construct differ in state: no argument leaves both words empty, an address
    // alone means "running" with no result yet, and an address with a result tag is "complete"
    // from the start.
    EXPECT_EQ(StatusAndResult(CAddRemoteAdapterStatus()), P("", ""));
    EXPECT_EQ(StatusAndResult(CAddRemoteAdapterStatus(kMac)), P("running", ""));
    EXPECT_EQ(CAddRemoteAdapterStatus(kMac).getMACAddress(), kMac);
    EXPECT_EQ(StatusAndResult(CAddRemoteAdapterStatus(kMac, CAddRemoteAdapterStatus::device_not_found())),
              P("complete", "device_not_found"));
    EXPECT_EQ(StatusAndResult(CDisableLEDsStatus(kMac, CDisableLEDsStatus::action_not_supported())),
              P("complete", "action_not_supported"));
    EXPECT_EQ(StatusAndResult(
                  CSetVDSLCompatibilityStatus(kMac, CSetVDSLCompatibilityStatus::action_not_supported())),
              P("complete", "action_not_supported"));
    EXPECT_EQ(StatusAndResult(CSupportInfoSendStatus(CSupportInfoSendStatus::ok())), P("complete", "ok"));
    EXPECT_EQ(StatusAndResult(CSupportInfoSendStatus(CSupportInfoSendStatus::failed())),
              P("complete", "failed"));

    // A result setter also moves the status from "running" to "complete"; callers have no second
    // call to make.
    CUseEncryptionPasswordStatus password(kMac);
    password.setResultBadPassword();
    EXPECT_EQ(StatusAndResult(password), P("complete", "bad_password"));
    CResetAdapterToFactoryDefaultsStatus reset(kMac);
    reset.setResultFailed();
    reset.setResultOK(); // the last setter wins
    EXPECT_EQ(StatusAndResult(reset), P("complete", "ok"));
    reset.setResultTimeout();
    EXPECT_EQ(StatusAndResult(reset), P("complete", "timeout"));

    // A copy is independent of its source.
    CAddRemoteAdapterStatus original(kMac);
    CAddRemoteAdapterStatus copy = original;
    original.setResultOK();
    EXPECT_EQ(StatusAndResult(copy), P("running", ""));

    // Only two classes know "action_not_supported".
    EXPECT_FALSE((std::is_constructible_v<CDisableStandbyStatus, CMACAddress,
                                          CDisableLEDsStatus::action_not_supported>));
}

TEST(StatusMessages, CountedStatusCompletesAtTheTotal) {
    CSetNetworkPasswordStatus status(kMac);
    // Successes and failures count alike towards the total: after one of each, 2 of 3 are in and
    // the status is still "running"; the third completes it.
    status.setTotalCount(3);
    status.incrementSuccessCount();
    status.incrementFailedCount();
    EXPECT_EQ(status.getStatus(), "running");
    status.incrementSuccessCount();
    EXPECT_EQ(status.getStatus(), "complete");
    // An increment beyond the total is still counted, giving 4 of 3, and does not take the status
    // back from "complete".
    status.incrementFailedCount();
    EXPECT_EQ(status.getStatus(), "complete");
    EXPECT_EQ(status.getSuccessCount() + status.getFailedCount(), 4);

    CSetNetworkPasswordStatus zero(kMac);
    // Setting the total does not evaluate the counters, so a total of 0 stays "running" with
    // nothing counted. The first increment makes the comparison, and 1 is already past 0.
    zero.setTotalCount(0);
    EXPECT_EQ(zero.getStatus(), "running");
    zero.incrementFailedCount();
    EXPECT_EQ(zero.getStatus(), "complete");
}

TEST(StatusMessages, DefaultAndSupportForms) {
    // A default object is still written in full: the null address as zeros and the empty words as
    // empty elements, none of them left out.
    EXPECT_EQ(Save(boost::make_shared<CDisableStandbyStatus>()),
              Body({"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                    "\t<MessageType>DisableStandbyStatus</MessageType>",
                    "\t<macAddress>00:00:00:00:00:00</macAddress>", "\t<status></status>",
                    "\t<result></result>", "</Message>"}));
    // This status is not tied to an adapter, so its body has no macAddress element. The setter
    // completes it even from the empty default state.
    auto generate = boost::make_shared<CSupportInfoGenerateStatus>();
    generate->setResultFailed();
    EXPECT_EQ(Save(generate),
              Body({"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                    "\t<MessageType>SupportInfoGenerateStatus</MessageType>", "\t<status>complete</status>",
                    "\t<result>failed</result>", "\t<htmlfilename></htmlfilename>",
                    "\t<zipfilename></zipfilename>", "</Message>"}));
}

TEST(UpdateMessages, IndicationWordsAndManualAnswer) {
    // The status word is spelled exactly like the tag type that selects it.
    EXPECT_EQ(CUpdateIndication(CUpdateIndication::available()).getStatus(), "available");
    EXPECT_EQ(CUpdateIndication(CUpdateIndication::downloaded_other()).getStatus(), "downloaded_other");
    EXPECT_EQ(CUpdateIndication(CUpdateIndication::check_failed()).getStatus(), "check_failed");
    EXPECT_EQ(CUpdateIndication(CUpdateIndication::download_failed()).getStatus(), "download_failed");
    EXPECT_EQ(Save(boost::make_shared<CUpdateIndication>(CUpdateIndication::none())),
              Body({"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                    "\t<MessageType>UpdateIndication</MessageType>", "\t<status>none</status>",
                    "\t<commandline></commandline>", "\t<workdir></workdir>", "</Message>"}));
    // Empty strings keep their element, here filename, because the reader expects every element in
    // its place.
    EXPECT_EQ(Save(boost::make_shared<CGetManualResponse>("Quendra 1200", "")),
              Body({"<Message class_id=\"0\" tracking_level=\"0\" version=\"0\">",
                    "\t<MessageType>GetManualResponse</MessageType>", "\t<product>Quendra 1200</product>",
                    "\t<filename></filename>", "</Message>"}));
}
