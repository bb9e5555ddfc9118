// Readers on several threads share one Port while another thread binds and
// unbinds it. Meant to run under ThreadSanitizer as well: every access must be
// ordered by the Port's own locks.

#include "genicam_test_support.h"

#include <atomic>
#include <thread>
#include <vector>

#include "genicam_parser/node_interfaces.h"
#include "memory_device_port.h"

using namespace genicam_test;
using namespace GenICam;

namespace {

TEST(PortThreads, ReadersWhileBindingChanges)
{
    log_capture log;
    std::string body = "<Port Name='Dev'/>";
    // 256 registers, so that the register cache grows while it is read.
    for (int i = 0; i < 256; ++i)
        body += "<IntReg Name='R" + std::to_string(i) + "'><Address>" + std::to_string(8 * i) +
                "</Address><Length>4</Length><pPort>Dev</pPort></IntReg>"
                "<Integer Name='V" + std::to_string(i) + "'><pValue>R" + std::to_string(i) + "</pValue></Integer>";
    auto doc = make_doc(body);
    auto* port = find<IPort>(*doc, "Dev");
    memory_device_port device;
    std::byte span_bytes[4096]{};
    ASSERT_FALSE(port->bind(&device, 0));

    std::atomic<int> successes{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&, t] {
            std::vector<IInteger*> features;
            for (int k = 0; k < 32; ++k)
                features.push_back(find<IInteger>(*doc, "V" + std::to_string(t + 8 * k)));
            for (int i = 0; i < 2000; ++i) {
                auto* v = features[i % features.size()];
                const uint32_t flags = (i % 3 == 0) ? eval_flags::bypass_cache : 0;
                if (v->get_val(flags))
                    successes.fetch_add(1, std::memory_order_relaxed);
                if (i % 50 == 0)
                    (void)v->set_val(i, 0);
            }
        });
    }
    std::thread binder([&] {
        for (int i = 0; i < 300; ++i) {
            port->unbind(i % 2 ? IPort::bind_clear_cache : 0);
            if (i % 3 == 0)
                (void)port->bind(std::span(span_bytes), IPort::bind_copy);
            else
                (void)port->bind(&device, i % 2 ? IPort::bind_clear_cache : 0);
        }
        port->unbind(0);
        (void)port->bind(&device, 0);
    });
    for (auto& r : readers)
        r.join();
    binder.join();
    EXPECT_GT(successes.load(), 0);
    EXPECT_TRUE(port->is_bound());
}

} // namespace
