#include "session/background_store.h"

#include "storage/packet_buffer.h"

BackgroundStore::BackgroundStore(std::function<void()> ended)
    : m_ended(std::move(ended)),
      m_writer(static_cast<uint64_t (*)(const std::string&, const PacketBuffer&, uint32_t,
                                        const PacketFileTimes&, std::string&)>(WritePacketFile)) {}

BackgroundStore::~BackgroundStore() {
    finish();
}

void BackgroundStore::start(const PacketBuffer& buffer, uint32_t count, std::string path,
                            PacketFileTimes times) {
    m_done.store(false, std::memory_order_relaxed);
    m_result = {};
    m_result.packets = count;
    m_thread = std::thread([this, &buffer, count, path = std::move(path), times] {
        m_result.length = m_writer(path, buffer, count, times, m_result.error);
        m_done.store(true, std::memory_order_release);
        if (m_ended)
            m_ended();
    });
}

std::optional<BackgroundStore::Result> BackgroundStore::take() {
    if (!m_thread.joinable() || !m_done.load(std::memory_order_acquire))
        return std::nullopt;
    m_thread.join();
    return std::move(m_result);
}

std::optional<BackgroundStore::Result> BackgroundStore::finish() {
    if (!m_thread.joinable())
        return std::nullopt;
    m_thread.join();
    return std::move(m_result);
}
