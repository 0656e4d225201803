// Every registered message type is written, read back and written again to the same
// bytes, with payloads whose values all differ from a default-constructed object's.
#include "MessageTestSupport.h"
#include "messages/CAddRemoteAdapter.h"
#include "messages/CAddRemoteAdapterCancel.h"
#include "messages/CAddRemoteAdapterStatus.h"
#include "messages/CConfigChange.h"
#include "messages/CCrashTest.h"
#include "messages/CDisableLEDs.h"
#include "messages/CDisableLEDsStatus.h"
#include "messages/CDisableStandby.h"
#include "messages/CDisableStandbyStatus.h"
#include "messages/CDisableTraffic.h"
#include "messages/CDisableTrafficStatus.h"
#include "messages/CFirmwareUpdateIndication.h"
#include "messages/CFirmwareUpdateResponse.h"
#include "messages/CFirmwareUpdateStatus.h"
#include "messages/CGetManual.h"
#include "messages/CGetManualResponse.h"
#include "messages/CIdentifyDevice.h"
#include "messages/CIdentifyDeviceStatus.h"
#include "messages/CMessageFactory.h"
#include "messages/CNetworkUpdate.h"
#include "messages/CRefreshNetwork.h"
#include "messages/CRemoveAdapter.h"
#include "messages/CRemoveAdapterStatus.h"
#include "messages/CResetAdapterToFactoryDefaults.h"
#include "messages/CResetAdapterToFactoryDefaultsStatus.h"
#include "messages/CResetNetworkToFactoryDefaults.h"
#include "messages/CResetNetworkToFactoryDefaultsStatus.h"
#include "messages/CSetAdapterName.h"
#include "messages/CSetAdapterNameStatus.h"
#include "messages/CSetIpConfig.h"
#include "messages/CSetIpConfigStatus.h"
#include "messages/CSetNetworkPassword.h"
#include "messages/CSetNetworkPasswordStatus.h"
#include "messages/CSetVDSLCompatibility.h"
#include "messages/CSetVDSLCompatibilityStatus.h"
#include "messages/CSupportInfoCleanup.h"
#include "messages/CSupportInfoGenerate.h"
#include "messages/CSupportInfoGenerateStatus.h"
#include "messages/CSupportInfoSend.h"
#include "messages/CSupportInfoSendStatus.h"
#include "messages/CUpdateCheck.h"
#include "messages/CUpdateIndication.h"
#include "messages/CUpdateResponse.h"
#include "messages/CUseEncryptionPassword.h"
#include "messages/CUseEncryptionPasswordStatus.h"
#include "messages/CUseEncryptionPasswords.h"
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace messagetest;

namespace {

// Shared by the requests and the statuses below, so a lost address shows up as a changed body.
const CMACAddress kMac = Mac("00:B0:52:12:34:56");

// T has to be named at the call, because a lambda does not let the compiler deduce it through
// std::function. Without an argument fill is an empty std::function, which tests false, so the
// message carries just the address.
template <class T>
boost::shared_ptr<CXmlMessageData> WithMac(std::function<void(T&)> fill = {}) {
    auto message = boost::make_shared<T>();
    message->getMACAddress() = kMac;
    if (fill)
        fill(*message);
    return message;
}

// Status is deduced from the member pointer. If a setter is inherited, &Derived::setter has the
// type of the class that declares it, and deduction would build that base instead. Naming the
// type, as in Completed<CSetIpConfigStatus>(...), makes the pointer convert to the derived class.
template <class Status>
boost::shared_ptr<CXmlMessageData> Completed(void (Status::*setter)()) {
    auto status = boost::make_shared<Status>(kMac);
    (status.get()->*setter)();
    return status;
}

// Fills a device with the values that are hardest on a text format: all five XML special
// characters in the name, an empty state value, an action without parameters and a default remote
// next to a filled one.
CLocalDevice FilledLocal() {
    CLocalDevice local;
    local.encrypted = local.incomplete = true;
    local.type = "t";
    local.name = "n <&> \"'";
    local.network = "net";
    local.version = "v";
    local.date = "d";
    local.product = "p";
    local.serialno = "s";
    local.classes = {"a", "b"};
    local.states = {{"k1", "v1"}, {"k2", ""}};
    local.actions = {{"act", {{"p1", "x"}, {"p2", "y"}}}, {"none", {}}};
    local.macAddress = kMac;
    local.ipAddress = CIPAddress(std::string("10.0.0.1"));
    CRemoteDevice remote;
    remote.name = "remote";
    remote.macAddress = Mac("00:B0:52:00:00:02");
    local.remotes = {remote, CRemoteDevice()};
    // The key is an ordered pair of addresses, so the two directions of one link are separate
    // entries with their own rates. 0.1 has no exact binary form and 1e300 needs a large exponent,
    // so digits lost in the text would change the second write.
    local.dataRates[{kMac, remote.macAddress}] = CDataRates(-0.5, 1e300);
    local.dataRates[{remote.macAddress, kMac}] = CDataRates(0.1, 123456.789);
    return local;
}

// One filled sample per registered type.
std::map<std::string, boost::shared_ptr<CXmlMessageData>> Samples() {
    using S = std::string;
    // Each key must equal the registered name: the round trip test looks samples up by it and also
    // compares it with getType(). A newly registered type needs an entry here.
    std::map<std::string, boost::shared_ptr<CXmlMessageData>> samples;
    samples["Config"] = boost::make_shared<CConfigChange>(true, true, false);
    samples["GetManual"] = [] {
        auto m = boost::make_shared<CGetManual>();
        m->getProduct() = "Quendra 550";
        m->getLanguage() = "de";
        return m;
    }();
    samples["RefreshNetwork"] = boost::make_shared<CRefreshNetwork>();
    samples["AddRemoteAdapter"] =
        WithMac<CAddRemoteAdapter>([](auto& m) { m.getSecurityID() = "ABCD-EFGH"; });
    samples["AddRemoteAdapterCancel"] = boost::make_shared<CAddRemoteAdapterCancel>();
    samples["RemoveAdapter"] = WithMac<CRemoveAdapter>();
    samples["ResetAdapterToFactoryDefaults"] = WithMac<CResetAdapterToFactoryDefaults>();
    samples["UseEncryptionPassword"] =
        WithMac<CUseEncryptionPassword>([](auto& m) { m.getPassword() = "pw"; });
    // The same address occurs twice with different passwords, around a null address with an empty
    // one. Reading into something that merged or sorted the entries would alter the rewritten
    // body.
    samples["UseEncryptionPasswords"] = boost::make_shared<CUseEncryptionPasswords>(
        CUseEncryptionPasswords::DeviceList{{kMac, "a"}, {CMACAddress::Null(), ""}, {kMac, "b"}});
    samples["SetAdapterName"] = WithMac<CSetAdapterName>([](auto& m) { m.getName() = "name"; });
    // The mask is deliberately not a valid one. The round trip must still succeed, so loading has
    // to carry this text through unjudged.
    samples["SetIpConfig"] = WithMac<CSetIpConfig>([](auto& m) {
        m.getAddress() = "192.168.0.2";
        m.getNetmask() = "not a mask";
    });
    samples["SetNetworkPassword"] = WithMac<CSetNetworkPassword>([](auto& m) { m.getPassword() = "net"; });
    samples["DisableLEDs"] = WithMac<CDisableLEDs>([](auto& m) { m.getState() = true; });
    samples["DisableStandby"] = WithMac<CDisableStandby>([](auto& m) { m.getState() = true; });
    samples["DisableTraffic"] = WithMac<CDisableTraffic>([](auto& m) { m.getState() = true; });
    samples["IdentifyDevice"] = WithMac<CIdentifyDevice>();
    samples["SetVDSLCompatibility"] = WithMac<CSetVDSLCompatibility>([](auto& m) {
        // The lowest 32-bit int. It is written as a subtraction because 2147483648 does not fit an
        // int, so -2147483648 would be an expression of a wider type.
        m.getMode() = -2147483647 - 1;
        m.getProfile() = "17a";
    });
    samples["UpdateCheck"] = boost::make_shared<CUpdateCheck>();
    samples["UpdateResponse"] = boost::make_shared<CUpdateResponse>(S("download"));
    samples["FirmwareUpdateResponse"] =
        boost::make_shared<CFirmwareUpdateResponse>(CFirmwareUpdateResponse::DeviceList{{kMac, "yes"}});
    samples["SupportInfoGenerate"] = boost::make_shared<CSupportInfoGenerate>();
    samples["SupportInfoSend"] = [] {
        auto m = boost::make_shared<CSupportInfoSend>();
        m->getFrom() = "me@example.org";
        // The line break and the tab must come back as they are; a reader that trimmed or folded
        // white space would change the second body.
        m->getBody() = "line 1\nline 2\ttab";
        m->getDestination() = "support";
        return m;
    }();
    samples["SupportInfoCleanup"] = boost::make_shared<CSupportInfoCleanup>();
    samples["CrashTest"] = boost::make_shared<CCrashTest>();
    // Registered but without accessors: only the default form can be built here.
    samples["ResetNetworkToFactoryDefaults"] = boost::make_shared<CResetNetworkToFactoryDefaults>();
    // The default device beside the filled one makes the empty lists and maps go through the same
    // round trip as the full ones.
    samples["NetworkUpdate"] =
        boost::make_shared<CNetworkUpdate>(std::list<CLocalDevice>{FilledLocal(), CLocalDevice()});
    samples["AddRemoteAdapterStatus"] = Completed(&CAddRemoteAdapterStatus::setResultTimeout);
    samples["RemoveAdapterStatus"] = Completed(&CRemoveAdapterStatus::setResultOK);
    samples["ResetAdapterToFactoryDefaultsStatus"] = Completed<CResetAdapterToFactoryDefaultsStatus>(
        &CResetAdapterToFactoryDefaultsStatus::setResultFailed);
    samples["UseEncryptionPasswordStatus"] = Completed(&CUseEncryptionPasswordStatus::setResultBadPassword);
    samples["SetAdapterNameStatus"] = Completed(&CSetAdapterNameStatus::setResultOK);
    samples["SetIpConfigStatus"] = Completed<CSetIpConfigStatus>(&CSetIpConfigStatus::setResultFailed);
    // Uses counters instead of a plain result setter: of three devices one succeeded and one
    // failed, which leaves one still unaccounted for.
    samples["SetNetworkPasswordStatus"] = [] {
        auto status = boost::make_shared<CSetNetworkPasswordStatus>(kMac);
        status->setTotalCount(3);
        status->incrementSuccessCount();
        status->incrementFailedCount();
        return status;
    }();
    // The result is passed to the constructor as a value here, since Completed() can only call a
    // setter that takes no argument.
    samples["DisableLEDsStatus"] =
        boost::make_shared<CDisableLEDsStatus>(kMac, CDisableLEDsStatus::action_not_supported());
    samples["DisableStandbyStatus"] =
        Completed<CDisableStandbyStatus>(&CDisableStandbyStatus::setResultFailed);
    samples["DisableTrafficStatus"] = Completed(&CDisableTrafficStatus::setResultOK);
    samples["IdentifyDeviceStatus"] =
        boost::make_shared<CIdentifyDeviceStatus>(kMac, CIdentifyDeviceStatus::device_not_found());
    samples["SetVDSLCompatibilityStatus"] = Completed(&CSetVDSLCompatibilityStatus::setResultOK);
    samples["ResetNetworkToFactoryDefaultsStatus"] =
        boost::make_shared<CResetNetworkToFactoryDefaultsStatus>();
    samples["SupportInfoGenerateStatus"] = [] {
        auto status = boost::make_shared<CSupportInfoGenerateStatus>();
        status->setHTMLFile("/tmp/support.html");
        status->setZIPFile("/tmp/support.zip");
        status->setResultOK();
        return status;
    }();
    samples["SupportInfoSendStatus"] =
        boost::make_shared<CSupportInfoSendStatus>(CSupportInfoSendStatus::failed());
    samples["UpdateIndication"] = boost::make_shared<CUpdateIndication>(CUpdateIndication::downloaded_setup(),
                                                                        "./setup --quiet", "/var/x");
    samples["FirmwareUpdateIndication"] =
        boost::make_shared<CFirmwareUpdateIndication>(CFirmwareUpdateIndication::DeviceList{{kMac, true}});
    samples["FirmwareUpdateStatus"] = boost::make_shared<CFirmwareUpdateStatus>(
        true, CFirmwareUpdateStatus::DeviceList{{kMac, "done"}, {CMACAddress::Null(), "step"}});
    samples["GetManualResponse"] = boost::make_shared<CGetManualResponse>("Quendra", "/opt/manual.pdf");
    return samples;
}

} // namespace

// For each registered name the sample is written, loaded and written again, and the two bodies are
// compared. A field that the reader drops falls back to its default and so differs in the second
// body, which works only because the samples avoid default values.
TEST(XmlMessageRoundTrip, EveryRegisteredTypeSurvivesWriteAndRead) {
    const auto& registry = CMessageFactory::getFactoryMap();
    // The loop below walks the registry, so it cannot notice a type that is missing from it. This
    // count does, and it must be raised together with Samples() when a type is added.
    EXPECT_EQ(registry.size(), 45u);
    const auto samples = Samples();
    for (const auto& [name, creator] : registry) {
        SCOPED_TRACE(name);
        auto sample = samples.find(name);
        ASSERT_NE(sample, samples.end()) << "no sample for a registered type";
        const CXmlMessageData& payload = *sample->second;
        EXPECT_EQ(payload.getType(), name);
        EXPECT_EQ(sample->second->dispatch(), 0);

        const std::string body = SaveXmlMessageBody(CXmlMessage(sample->second));
        std::string error;
        auto loaded = LoadXmlMessageBody(body, &error);
        ASSERT_TRUE(loaded) << error;
        const CXmlMessageData& loadedPayload = *loaded;
        // CXmlMessageData is polymorphic, so typeid on these references gives the concrete
        // classes. Equal bytes alone would not prove that the right class was created.
        EXPECT_EQ(typeid(loadedPayload), typeid(payload));
        EXPECT_EQ(SaveXmlMessageBody(CXmlMessage(loaded)), body);

        // The factory's fresh object writes differently unless the type has no data or
        // (ResetNetworkToFactoryDefaults) cannot be filled from outside.
        const std::string fresh = SaveXmlMessageBody(CXmlMessage(creator()));
        // When the closing MessageType tag is directly followed by the closing Message tag, the
        // payload wrote no element of its own. Such a type has nothing that could differ from a
        // fresh object.
        const bool empty = body.find("</MessageType>\n</Message>") != std::string::npos;
        if (!empty && name != "ResetNetworkToFactoryDefaults" &&
            name != "ResetNetworkToFactoryDefaultsStatus") {
            EXPECT_NE(fresh, body);
        }
    }
}

// Names are matched whole and with case: neither "config" nor the class-like "ConfigChange" finds
// "Config". A failed lookup must also leave the caller's pointer alone, which is why the earlier
// result is kept in before and compared at the end.
TEST(XmlMessageFactory, LooksNamesUpExactly) {
    boost::shared_ptr<CXmlMessageData> message;
    EXPECT_TRUE(CMessageFactory::createMessage("Config", message));
    EXPECT_TRUE(boost::dynamic_pointer_cast<CConfigChange>(message));
    auto before = message;
    EXPECT_FALSE(CMessageFactory::createMessage("config", message));
    EXPECT_FALSE(CMessageFactory::createMessage("ConfigChange", message));
    EXPECT_FALSE(CMessageFactory::createMessage("", message));
    EXPECT_EQ(message, before);
}

namespace {
// A creator with the same form as createThis, but returning another type, so that the test can
// tell which of two registrations is in force.
boost::shared_ptr<CXmlMessageData> CreateOther() {
    return boost::make_shared<CUpdateCheck>();
}
} // namespace

// Registering a name again overwrites its creator: the lookup yields the CUpdateCheck of the
// second call and not the CRefreshNetwork of the first.
TEST(XmlMessageFactory, SecondRegistrationReplacesFirst) {
    CMessageFactory::setMessage("TestOnlyType", &CRefreshNetwork::createThis);
    CMessageFactory::setMessage("TestOnlyType", &CreateOther);
    boost::shared_ptr<CXmlMessageData> message;
    ASSERT_TRUE(CMessageFactory::createMessage("TestOnlyType", message));
    EXPECT_TRUE(boost::dynamic_pointer_cast<CUpdateCheck>(message));
    // The registry is shared by the whole process. A leftover entry would make its size 46 and
    // leave a name without a sample, failing the round trip test if that ran later.
    CMessageFactory::getFactoryMap().erase("TestOnlyType");
}

// Covers the two ways an envelope holds its payload, by shared pointer and by plain pointer.
// getMessage<T>() gives an empty pointer both for an empty envelope and for a payload of another
// type, so callers can use it as a type test.
TEST(XmlMessage, EnvelopeOwnershipAndGetMessage) {
    CXmlMessage empty;
    EXPECT_FALSE(empty.getMessage<CSetAdapterName>());

    auto owned = boost::make_shared<CSetAdapterName>();
    CXmlMessage envelope(owned);
    EXPECT_EQ(envelope.getMessage<CSetAdapterName>(), owned);
    EXPECT_FALSE(envelope.getMessage<CRemoveAdapter>());

    // A payload that is part of a longer-lived object: the envelope sees later changes
    // and never deletes it.
    CSetAdapterNameStatus status(kMac);
    {
        // Built from the address of a stack object, so deleting it through the envelope would be
        // an error. The copy refers to the same object and is no snapshot: the result is set after
        // copying, yet the copy's body contains it.
        CXmlMessage view(&status);
        CXmlMessage copy = view;
        status.setResultOK();
        EXPECT_NE(SaveXmlMessageBody(copy).find("<result>ok</result>"), std::string::npos);
    }
    // Both envelopes are gone by now, and the status must still be alive with its result.
    EXPECT_EQ(status.getResult(), "ok");

    CXmlMessage target;
    // After the move the payload is reached through target and is still the very same object as
    // owned.
    target = std::move(envelope);
    EXPECT_EQ(target.getMessage<CSetAdapterName>(), owned);
}

// A refused body must not replace or clear what the envelope held before, so a caller can go on
// using it after an error.
TEST(XmlMessage, FailedLoadKeepsTheEnvelope) {
    auto owned = boost::make_shared<CSetAdapterName>();
    CXmlMessage envelope(owned);
    std::string body = Save(boost::make_shared<CRemoveAdapter>());
    // Both names have 13 characters and differ in one letter. The XML stays well formed, so the
    // load can fail only over the type name, which the check for "unregistered" in the error text
    // confirms.
    body.replace(body.find("RemoveAdapter"), 13, "RemoveAdaptor");
    std::string error;
    EXPECT_FALSE(LoadXmlMessageBody(body, envelope, &error));
    EXPECT_NE(error.find("unregistered"), std::string::npos) << error;
    EXPECT_EQ(envelope.getMessage<CSetAdapterName>(), owned);
}

// Four threads with 20 rounds over 45 samples make 3600 round trips. All of them share the same
// payload objects, so writing a message must not modify it, and the factory lookup must stand
// concurrent use.
TEST(XmlMessage, ThreadsWriteAndReadAtOnce) {
    // The hub writes event messages on the network worker and request threads while the
    // main thread reads client bodies.
    const auto samples = Samples();
    std::vector<std::thread> threads;
    // Counted atomically because several threads may add to it; the expectation itself is checked
    // once on the main thread after the joins.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference holds because every thread is joined before samples and
        // mismatches go out of scope.
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (const auto& [name, payload] : samples) {
                    const std::string body = SaveXmlMessageBody(CXmlMessage(payload));
                    auto loaded = LoadXmlMessageBody(body);
                    if (!loaded || SaveXmlMessageBody(CXmlMessage(loaded)) != body)
                        ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
