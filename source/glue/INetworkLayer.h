/*
 * Separates the hub from the class that does the network work: calls go to an abstract interface,
 * and a template adapter passes each one on to a concrete layer it holds. The adapter adds no
 * locking, queueing or checks, so threading and error behaviour are those of the wrapped layer.
 * The requests return nothing, so a result cannot come back through the call itself; the layer is
 * given an event sink at construction. The wrapped class needs only matching member functions and
 * does not have to derive from the interface.
 */
#pragma once

#include "packet/CMACAddress.h"
#include "report/CSupportInfoGenerateParams.h"

#include <list>
#include <string>
#include <utility>

// What the hub asks of the network layer. The production layer is CNetwork behind
// TNetworkLayer; tests put a recording double in its place.
class INetworkLayer {
public:
    using PasswordList = std::list<std::pair<CMACAddress, std::string>>;

    // Virtual because MakeServiceNetwork hands the adapter out as a unique_ptr to this base, which
    // deletes it, and the layer inside it, through the base type.
    virtual ~INetworkLayer() = default;
    virtual void RefreshNetwork() = 0;
    virtual void DataCollection() = 0;
    virtual void SupportInfoGenerate(const CSupportInfoGenerateParams& params) = 0;
    virtual void AddRemoteAdapter(const CMACAddress& mac, const std::string& securityId) = 0;
    virtual void AddRemoteAdapterCancel() = 0;
    virtual void RemoveAdapter(const CMACAddress& mac) = 0;
    virtual void ResetAdapterToFactoryDefaults(const CMACAddress& mac) = 0;
    virtual void IdentifyDevice(const CMACAddress& mac) = 0;
    virtual void UseEncryptionPassword(const CMACAddress& mac, const std::string& password) = 0;
    virtual void UseEncryptionPasswords(const PasswordList& devices) = 0;
    virtual void SetNetworkPassword(const CMACAddress& mac, const std::string& password) = 0;
    virtual void SetAdapterName(const CMACAddress& mac, const std::string& name) = 0;
    virtual void SetIpConfig(const CMACAddress& mac, const std::string& address,
                             const std::string& netmask) = 0;
    virtual void DisableLEDs(const CMACAddress& mac, bool state) = 0;
    virtual void DisableStandby(const CMACAddress& mac, bool state) = 0;
    virtual void DisableTraffic(const CMACAddress& mac, bool state) = 0;
    virtual void SetVDSLCompatibility(const CMACAddress& mac, int mode, const std::string& profile) = 0;
};

// Serves a concrete layer class (constructed from the sink, the interface text and
// what else its constructor takes) through INetworkLayer.
template <class Layer>
class TNetworkLayer : public INetworkLayer {
public:
    // The sink keeps its own type here, so a layer can be built with a sink class other than
    // INetworkEventSink. Further arguments are perfectly forwarded: the ranks pointer from
    // MakeServiceNetwork arrives as a const lvalue and is not moved from.
    template <class Sink, class... More>
    TNetworkLayer(Sink& sink, const std::string& interfaces, More&&... more)
        : m_layer(sink, interfaces, std::forward<More>(more)...) {}

    // The overrides bind to Layer's members at compile time: a concrete layer that lacks one of
    // them, or has it with incompatible parameters, fails to build once the adapter is
    // instantiated.
    void RefreshNetwork() override { m_layer.RefreshNetwork(); }
    void DataCollection() override { m_layer.DataCollection(); }
    void SupportInfoGenerate(const CSupportInfoGenerateParams& params) override {
        m_layer.SupportInfoGenerate(params);
    }
    void AddRemoteAdapter(const CMACAddress& mac, const std::string& securityId) override {
        m_layer.AddRemoteAdapter(mac, securityId);
    }
    void AddRemoteAdapterCancel() override { m_layer.AddRemoteAdapterCancel(); }
    void RemoveAdapter(const CMACAddress& mac) override { m_layer.RemoveAdapter(mac); }
    void ResetAdapterToFactoryDefaults(const CMACAddress& mac) override {
        m_layer.ResetAdapterToFactoryDefaults(mac);
    }
    void IdentifyDevice(const CMACAddress& mac) override { m_layer.IdentifyDevice(mac); }
    void UseEncryptionPassword(const CMACAddress& mac, const std::string& password) override {
        m_layer.UseEncryptionPassword(mac, password);
    }
    void UseEncryptionPasswords(const PasswordList& devices) override {
        m_layer.UseEncryptionPasswords(devices);
    }
    void SetNetworkPassword(const CMACAddress& mac, const std::string& password) override {
        m_layer.SetNetworkPassword(mac, password);
    }
    void SetAdapterName(const CMACAddress& mac, const std::string& name) override {
        m_layer.SetAdapterName(mac, name);
    }
    void SetIpConfig(const CMACAddress& mac, const std::string& address,
                     const std::string& netmask) override {
        m_layer.SetIpConfig(mac, address, netmask);
    }
    void DisableLEDs(const CMACAddress& mac, bool state) override { m_layer.DisableLEDs(mac, state); }
    void DisableStandby(const CMACAddress& mac, bool state) override { m_layer.DisableStandby(mac, state); }
    void DisableTraffic(const CMACAddress& mac, bool state) override { m_layer.DisableTraffic(mac, state); }
    void SetVDSLCompatibility(const CMACAddress& mac, int mode, const std::string& profile) override {
        m_layer.SetVDSLCompatibility(mac, mode, profile);
    }

private:
    // Held by value, so the layer is built and destroyed with the adapter; a sink that the layer
    // refers to must outlive the adapter.
    Layer m_layer;
};
