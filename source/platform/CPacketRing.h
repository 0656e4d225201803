#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// The receive ring of a raw packet socket, mapped into the process: blocks of frames that
// the kernel fills in its receive path and hands over whole, when a block is full or when
// its timeout passes with frames in it. Reading walks the blocks we hold and copies their
// frames into records, with no system call and no socket-buffer work per frame. A Read
// that fills its buffer in the middle of a block goes on from that frame next time.
// The ring does not own the socket: the socket must stay open while the ring exists, and
// the mapping goes with the ring.
class CPacketRing {
public:
    struct Shape {
        std::size_t blockBytes;  // a power of two, at least a page
        unsigned blockCount;     // blocks in the ring
        std::size_t frameBytes;  // the frame slot the kernel checks the shape with
        unsigned blockTimeoutMs; // how long a block that holds frames waits to be handed over
    };
    // 2 MiB, half the queue of a socket without a ring (its pages count towards the
    // resident memory of the process, the socket's did not): under a flood some 14,000
    // small frames, 4,000 of 400 bytes or 1,250 of full size. A block that holds frames is
    // handed over after 2 ms, so that a lone answer is not held back for long (where the
    // kernel's ring timer counts in ticks, a tick at least: 4 ms at 250 Hz). Many small
    // blocks keep room for a trickle of frames while the reader is away (128 blocks: a
    // quarter of a second even when each block is handed over with a single frame).
    static constexpr Shape kDefaultShape{16 * 1024, 128, 2048, 2};

    // Sets the ring up on a raw packet socket that is not bound yet. Null, errno set and
    // the socket left without a ring when the kernel refuses (too old, not allowed, no
    // memory).
    static std::unique_ptr<CPacketRing> Map(int fd, const Shape& shape = kDefaultShape);

    ~CPacketRing();
    CPacketRing(const CPacketRing&) = delete;
    CPacketRing& operator=(const CPacketRing&) = delete;

    // Fills `buffer` with records of the frames handed over, in order, our own outgoing
    // frames left out, looking at no more than the ring's blocks per call; returns the
    // bytes written, or -1 with errno: the socket's pending error, else EAGAIN. A frame
    // whose record does not fit an empty buffer is cut to fit, with its wire length.
    long Read(unsigned char* buffer, std::size_t length);
    // Gives back every block we hold, and skips the frames that the block being filled
    // holds already: nothing that arrived before the call is read afterwards.
    void Drain();
    // Whether the kernel has handed over a block that was not read yet.
    bool Holding() const { return Handed(m_block); }
    // What the ring holds at most: its blocks' bytes.
    std::size_t Bytes() const { return m_shape.blockBytes * m_shape.blockCount; }
    // Whether a block read since the last TakeDropped says the kernel dropped frames for
    // want of room in the ring.
    bool Losing() const { return m_losing; }
    // The frames dropped since the last call (0 when the kernel cannot tell).
    unsigned long TakeDropped();

private:
    CPacketRing(int fd, unsigned char* map, const Shape& shape);

    unsigned char* Block(unsigned index) const { return m_map + index * m_shape.blockBytes; }
    bool Handed(unsigned index) const;
    // Hands the block at the cursor back to the kernel and moves the cursor on.
    void Release();
    // Copies the frames of the block at the cursor from the resume point on; false, with
    // the resume point kept, when the buffer is full.
    bool CopyBlock(unsigned char* buffer, std::size_t length, std::size_t& used);

    int m_fd;
    unsigned char* m_map;
    Shape m_shape;
    unsigned m_block = 0;          // the block read next
    uint32_t m_frame = 0;          // frames of that block already taken
    std::size_t m_frameOffset = 0; // where in it the next frame starts (0: from its first)
    uint32_t m_skip = 0;           // frames of that block that a drain discarded
    bool m_losing = false;
};

} // namespace platform
