/*
 * Sets every field of a protocol-buffer message through its descriptor and reflection, descending
 * into nested messages with the same counter so numeric values keep rising across the whole tree.
 * Each field takes one value and repeated fields two, and the result says whether every field had
 * a type with a case.
 */
#include "every_field.h"

#include <google/protobuf/descriptor.h>

#include <cstdint>

bool sorvex_test::fill_every_field(google::protobuf::Message& message, int& counter)
{
    using google::protobuf::FieldDescriptor;
    const auto* d = message.GetDescriptor();
    const auto* r = message.GetReflection();
    bool filled = true;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        const int repeats = f->is_repeated() ? 2 : 1;
        for (int k = 0; k < repeats; ++k) {
            // The counter rises before each value, so starting from 0 the first field gets 1: a
            // float reads 0.37, an int32 -1.
            ++counter;
            switch (f->cpp_type()) {
            case FieldDescriptor::CPPTYPE_FLOAT:
                f->is_repeated() ? r->AddFloat(&message, f, float(counter) * 0.37f)
                                 : r->SetFloat(&message, f, float(counter) * 0.37f);
                break;
            case FieldDescriptor::CPPTYPE_DOUBLE:
                f->is_repeated() ? r->AddDouble(&message, f, counter * 0.37)
                                 : r->SetDouble(&message, f, counter * 0.37);
                break;
            case FieldDescriptor::CPPTYPE_UINT32:
                f->is_repeated() ? r->AddUInt32(&message, f, std::uint32_t(counter))
                                 : r->SetUInt32(&message, f, std::uint32_t(counter));
                break;
            case FieldDescriptor::CPPTYPE_INT32:
                f->is_repeated() ? r->AddInt32(&message, f, -counter)
                                 : r->SetInt32(&message, f, -counter);
                break;
            case FieldDescriptor::CPPTYPE_BOOL:
                f->is_repeated() ? r->AddBool(&message, f, true) : r->SetBool(&message, f, true);
                break;
            case FieldDescriptor::CPPTYPE_STRING:
                f->is_repeated() ? r->AddString(&message, f, "Every field")
                                 : r->SetString(&message, f, "Every field");
                break;
            case FieldDescriptor::CPPTYPE_ENUM: {
                // Taking the counter modulo the value count always lands on a declared value: with
                // counter 7 and three values, the value at index 1.
                const auto* e = f->enum_type()->value(counter % f->enum_type()->value_count());
                f->is_repeated() ? r->AddEnum(&message, f, e) : r->SetEnum(&message, f, e);
                break;
            }
            case FieldDescriptor::CPPTYPE_MESSAGE:
                // The recursive call stands before && so it still runs after an earlier field has
                // set filled to false.
                filled = fill_every_field(f->is_repeated() ? *r->AddMessage(&message, f)
                                                           : *r->MutableMessage(&message, f),
                             counter)
                    && filled;
                break;
            // An unlisted type, such as a 64-bit integer, stays unset and makes the result false,
            // but the remaining fields are still filled.
            default:
                filled = false;
                break;
            }
        }
    }
    return filled;
}
