/*
 * Gives one interface to the parameter-block reads of two chip families. The base selector picks
 * the read task from the device type, and the accessors reach it through WithRead, which maps the
 * type back to the concrete class and supplies a fallback for other families.
 */
#include "tasks/CReadParameterBlock.h"

namespace HomePlugAvTasks {

namespace {

// Calls `fn` with the read task of the adapter's family, or returns `other` for the
// other families.
template <class Selector, class Fn, class Result>
Result WithRead(Selector& selector, Fn fn, Result other) {
    // The casts are unchecked, so these cases must match the type and task pairs in
    // CReadParameterBlockSelector.
    switch (selector.GetKey()) {
    case CKwelDevice::eTypeThunder:
        return fn(*static_cast<CThunderReadParameterBlock*>(selector.GetSelectedTask()));
    case CKwelDevice::eTypePanther:
        return fn(*static_cast<CPantherReadParameterBlock*>(selector.GetSelectedTask()));
    default:
        return other;
    }
}

} // namespace

CReadParameterBlock::CReadParameterBlock(IPacketInterface& port, const CMACAddress& host,
                                         const CKwelDevice& device)
    : CReadParameterBlockSelector(device.GetType(), Details::ref(port), host, device.GetAddress()) {}

const util::CSecureBytes& CReadParameterBlock::GetParameterBlock() const {
    // Static, because the caller gets a reference that must outlive this call.
    static const util::CSecureBytes empty;
    // Going through pointers lets WithRead return by value without copying the block.
    return *WithRead(
        *this, [](const auto& read) { return &read.GetParameterBlock(); }, &empty);
}

util::CSecureBytes CReadParameterBlock::TakeParameterBlock() {
    return WithRead(
        *this, [](auto& read) { return read.TakeModuleData(); }, util::CSecureBytes());
}

void CReadParameterBlock::ReserveBuffer(size_t bytes) {
    WithRead(
        *this,
        [bytes](auto& read) {
            read.ReserveData(bytes);
            // WithRead has to return something; this result is ignored.
            return true;
        },
        false);
}

uint64_t CReadParameterBlock::KnownLength() {
    return WithRead(
        *this, [](auto& read) { return uint64_t(read.KnownLength()); }, uint64_t(0));
}

// Needs no task, so a budget can be sized before a read exists, as CPibCachePolicy does.
uint64_t CReadParameterBlock::LengthBound(CKwelDevice::teType type) {
    switch (type) {
    case CKwelDevice::eTypeThunder:
        return CThunderReadModule::cMaxChunk;
    case CKwelDevice::eTypePanther:
        return CThunderModuleOperationRead::cMaxUnknownLength;
    default:
        return 0;
    }
}

} // namespace HomePlugAvTasks
