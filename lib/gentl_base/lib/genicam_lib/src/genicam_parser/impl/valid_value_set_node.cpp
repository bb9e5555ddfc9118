/*
 * Parses the semicolon-separated ValidValueSet text into a sorted integer array from the
 * document's memory resource, and publishes it through values and count. A piece that doesn't
 * parse is logged and left out. If the text is missing or empty, both members stay as they were.
 */
#include <algorithm>

#include "genicam_parser/impl/implement_inode_Integer_type.h"

namespace GenICam::impl {

void valid_value_set_node::parse(document_services& services, const pugi::xml_node& xml)
{
    auto text = get_child_text(xml, "ValidValueSet");
    if (text.empty())
        return;
    // One more slot than separators is always enough: "1;2;3" has two separators and needs three
    // slots.
    std::size_t separators = std::count(text.begin(), text.end(), ';');
    int64_t* slots = services.get_memory_resource().allocate_object<int64_t>(separators + 1);
    std::fill_n(slots, separators + 1, 0);
    std::size_t used = 0;
    std::size_t start = 0;
    // start may equal the size after a final separator: "5;" gives start 2 at size 2, where substr
    // still yields an empty piece.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        bool last = end == std::string_view::npos;
        auto piece = text.substr(start, last ? std::string_view::npos : end - start);
        // A separator at the very end closes the list.
        if (last && piece.empty() && start > 0)
            break;
        if (auto v = parse_int64(piece))
            slots[used++] = *v;
        else
            GENICAM_LOG_ERROR("ValidValueSet, node='{}'. Failed to parse integer in '{}' of ValidValueSet: '{}'.",
                              describe_xml_node(xml), piece, text);
        if (last)
            break;
        start = end + 1;
    }
    // Only the parsed front is sorted: "10;x;-3" gives -3 and 10 with a count of 2. Duplicates are
    // kept.
    std::sort(slots, slots + used);
    values = slots;
    count = used;
    if (used == 0)
        GENICAM_LOG_ERROR("ValidValueSet, node='{}'. Failed to parse ValidValueSet '{}'.", describe_xml_node(xml),
                          text);
}

} // namespace GenICam::impl
