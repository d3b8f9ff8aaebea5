// The preset schema is the instrument's: a field number, label, type or
// default that drifts breaks every file and every transfer, so the generated
// descriptor is checked against the schema the instrument speaks.
#include "test_main.h"

#include "preset.pb.h"
#include "sorvex_gui/preset_helper.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <functional>

#include <cstring>

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// Every test walks the descriptor compiled into the generated Preset class, reached through its
// file, so what is checked is the schema the binary actually carries and not a .proto read at run
// time.
const FileDescriptor* schema()
{
    return proto::Preset::descriptor()->file();
}

// Builds expected wire bytes from a list of ints. Each value is narrowed to char, so 0x80 to 0xFF
// keep their bit pattern even where char is signed, and QByteArray then compares byte for byte
// with what the encoder produced.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Adds this message, its field count, its nested enums and their values to the four running
// totals, then recurses into nested messages. Top-level enums are not messages, so the caller must
// count them itself.
void count(const Descriptor* d, int& messages, int& fields, int& enums, int& values)
{
    ++messages;
    fields += d->field_count();
    for (int i = 0; i < d->enum_type_count(); ++i) {
        ++enums;
        values += d->enum_type(i)->value_count();
    }
    for (int i = 0; i < d->nested_type_count(); ++i)
        count(d->nested_type(i), messages, fields, enums, values);
}

// One line per field: message and field name, number, label, type, the
// default where the schema states one, and whether it is deprecated.
QString describe(const FieldDescriptor* f)
{
    // Drops the leading package prefix, so "proto.Preset.id" becomes "Preset.id". This relies on
    // the package being "proto", which file_shape asserts.
    QString line = QString::fromStdString(f->full_name()).mid(int(std::strlen("proto."))) + ' '
        + QString::number(f->number()) + ' ';
    // The switch covers all three proto2 labels, so every line carries exactly one label word.
    switch (f->label()) {
    case FieldDescriptor::LABEL_OPTIONAL:
        line += QStringLiteral("optional ");
        break;
    case FieldDescriptor::LABEL_REQUIRED:
        line += QStringLiteral("required ");
        break;
    case FieldDescriptor::LABEL_REPEATED:
        line += QStringLiteral("repeated ");
        break;
    }
    // Message and enum types print with their full names, which keep the "proto." prefix (for
    // example "proto.EnvelopePreset"). Scalars print the descriptor's lowercase type name, such as
    // "float" or "uint32".
    if (f->message_type())
        line += QString::fromStdString(f->message_type()->full_name());
    else if (f->enum_type())
        line += QString::fromStdString(f->enum_type()->full_name());
    else
        line += QString::fromLatin1(f->type_name());
    // Only defaults written in the schema are shown. A field with no stated default gets no " = "
    // part, even though protobuf still gives it an implicit zero or first enum value.
    if (f->has_default_value()) {
        line += QStringLiteral(" = ");
        // Enum defaults print as the value's name, for example "vcf_lp_res".
        if (f->enum_type()) {
            line += QString::fromStdString(f->default_value_enum()->name());
        } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT) {
            // The shortest text that reads back as exactly this float.
            const float value = f->default_value_float();
            // Tries 1 to 9 significant digits and stops at the first text that parses back to the
            // same float. For 0.7f, "%.1g" gives "0.7", which reads back equal, so one digit is
            // used. Nine digits always round-trip an IEEE single, which caps the loop.
            int digits = 1;
            while (digits < 9 && QString::number(double(value), 'g', digits).toFloat() != value)
                ++digits;
            line += QString::number(double(value), 'g', digits);
        } else {
            // Any other typed default prints "?". The expected list holds only enum and float
            // defaults, so a new default of another type would show up as a mismatch.
            line += QStringLiteral("?");
        }
    }
    // Appended last so that " deprecated" follows any default in the expected strings.
    if (f->options().deprecated())
        line += QStringLiteral(" deprecated");
    return line;
}

// Lists a message's own fields before its nested types, so SequencerPreset.NoteSettings lines come
// right after SequencerPreset's fields in every_field.
void describe_all(const Descriptor* d, QStringList& lines)
{
    for (int i = 0; i < d->field_count(); ++i)
        lines << describe(d->field(i));
    for (int i = 0; i < d->nested_type_count(); ++i)
        describe_all(d->nested_type(i), lines);
}

} // namespace

class test_preset_schema : public QObject {
    Q_OBJECT

private slots:
    // Checks the file as a whole: its name, package, syntax, its lack of imports, services and
    // extensions, and the exact order of its top-level messages.
    void file_shape()
    {
        const FileDescriptor* file = schema();
        // The path recorded in the descriptor is the one given to protoc at generation time, so
        // moving or renaming the .proto changes it and fails here.
        QCOMPARE(QString::fromStdString(file->name()), QStringLiteral("Resources/preset.proto"));
        QCOMPARE(QString::fromStdString(file->package()), QStringLiteral("proto"));
        // Proto2 matters here: explicit defaults, required fields, has-bits on scalars and the
        // unknown-enum behaviour tested below all depend on it.
        QCOMPARE(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        QCOMPARE(file->dependency_count(), 0);
        QCOMPARE(file->service_count(), 0);
        QCOMPARE(file->extension_count(), 0);

        // Declaration order of the top-level messages, which every_field also relies on for the
        // order of its lines.
        const QStringList expected_order = {"EnvelopePreset", "ModulatorDestinationInputs",
            "GenericDestinationLevels", "ModulatorPreset", "Fx1Preset", "Fx2Preset", "Fx3Preset",
            "SequencerPreset", "SettingsPreset", "VcosPreset", "VcfPreset", "ModWheelPreset",
            "VelocityPreset", "AftertouchPreset", "Cc2Preset", "KeyTrackDestinationLevels",
            "KeyTrackPreset", "PitchWheelPreset", "Preset"};
        QStringList order;
        for (int i = 0; i < file->message_type_count(); ++i)
            order << QString::fromStdString(file->message_type(i)->name());
        QCOMPARE(order, expected_order);
        QCOMPARE(file->enum_type_count(), 1);
        QCOMPARE(QString::fromStdString(file->enum_type(0)->name()),
            QStringLiteral("ModulatorDestination"));

        // Starts enums at 1 and values at the value count of the single top-level enum, because
        // count() only visits messages. With ModulatorDestination's 32 values plus 27 values in
        // the seven nested enums, the total reaches 59.
        int messages = 0, fields = 0, enums = 1, values = file->enum_type(0)->value_count();
        for (int i = 0; i < file->message_type_count(); ++i)
            count(file->message_type(i), messages, fields, enums, values);
        // 19 top-level messages plus the nested SequencerPreset.NoteSettings make 20.
        QCOMPARE(messages, 20);
        QCOMPARE(fields, 199);
        QCOMPARE(enums, 8);
        QCOMPARE(values, 59);

        // No oneofs, maps, groups or packed fields anywhere; exactly eight
        // deprecated fields, and no other option set.
        int deprecated = 0;
        // A std::function is used so the lambda can call itself through walk to reach nested
        // messages.
        std::function<void(const Descriptor*)> walk = [&](const Descriptor* d) {
            QCOMPARE(d->oneof_decl_count(), 0);
            QVERIFY(!d->options().map_entry());
            for (int i = 0; i < d->field_count(); ++i) {
                const FieldDescriptor* f = d->field(i);
                QVERIFY(f->type() != FieldDescriptor::TYPE_GROUP);
                // Proto2 repeated scalars are unpacked unless marked packed. This check keeps
                // step_sequencer_levels in the unpacked encoding, and the message names the
                // offending field.
                QVERIFY2(!f->is_packed(), f->full_name().c_str());
                deprecated += f->options().deprecated() ? 1 : 0;
            }
            for (int i = 0; i < d->nested_type_count(); ++i)
                walk(d->nested_type(i));
        };
        for (int i = 0; i < file->message_type_count(); ++i)
            walk(file->message_type(i));
        // The eight are the three old Fx1Preset inputs, Fx3Preset.input_damp, three
        // SequencerPreset fields and KeyTrackPreset.old_destination_levels.
        QCOMPARE(deprecated, 8);
    }

    // Each row pins one field, looked up by its declaration index within its message rather than
    // by field number.
    void fields_data()
    {
        QTest::addColumn<QString>("message");
        // position is the declaration index. It differs from number wherever fields were declared
        // out of numeric order. For example, ModulatorDestinationInputs.vca_lvl sits at index 5
        // but has number 8, because custom1 and custom2 (numbers 6 and 7) are declared later.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("type");
        // Full name of the message or enum type, or empty for scalar fields, where fields() does
        // not compare it.
        QTest::addColumn<QString>("type_name");
        // Expected default text. Empty means the field should have no default. For floats it is
        // parsed with toFloat. For enums it is a value name.
        QTest::addColumn<QString>("default_value");
        QTest::addColumn<bool>("deprecated");

        const int opt = FieldDescriptor::LABEL_OPTIONAL;
        const int req = FieldDescriptor::LABEL_REQUIRED;
        const int rep = FieldDescriptor::LABEL_REPEATED;
        const int f = FieldDescriptor::TYPE_FLOAT;
        const int msg = FieldDescriptor::TYPE_MESSAGE;
        const int en = FieldDescriptor::TYPE_ENUM;
        const int u32 = FieldDescriptor::TYPE_UINT32;

        // Packs one row in column order. The tag is the row name QTest prints on failure.
        auto row = [](const char* tag, QString m, int pos, QString fld, int num, int label,
                       int type, QString tname, QString def, bool dep) {
            QTest::newRow(tag) << m << pos << fld << num << label << type << tname << def << dep;
        };
        row("preset.id", "proto.Preset", 0, "id", 1, req, u32, "", "", false);
        row("preset.name", "proto.Preset", 1, "name", 2, opt, FieldDescriptor::TYPE_STRING, "", "",
            false);
        row("preset.vca_eg", "proto.Preset", 2, "vca_eg", 3, opt, msg, "proto.EnvelopePreset", "",
            false);
        row("preset.key_track", "proto.Preset", 10, "key_track", 11, opt, msg,
            "proto.KeyTrackPreset", "", false);
        row("preset.legato", "proto.Preset", 20, "legato", 21, opt, FieldDescriptor::TYPE_BOOL, "",
            "", false);
        row("envelope.release", "proto.EnvelopePreset", 4, "input_release", 5, opt, f, "", "",
            false);
        // Row tags note the cases being pinned, such as out-of-order numbering, last declared
        // fields, explicit zero defaults and deprecated fields.
        row("mdi.vca_lvl out of order", "proto.ModulatorDestinationInputs", 5, "vca_lvl", 8, opt, f,
            "", "", false);
        row("mdi.custom3 last", "proto.ModulatorDestinationInputs", 12, "custom3", 12, opt, f, "",
            "", false);
        row("gdl.vco_lvl explicit 0", "proto.GenericDestinationLevels", 13, "vco_lvl", 14, opt, f,
            "", "0", false);
        row("gdl.tempo", "proto.GenericDestinationLevels", 39, "tempo", 40, opt, f, "", "0", false);
        row("mod.levels repeated", "proto.ModulatorPreset", 14, "step_sequencer_levels", 15, rep, f,
            "", "", false);
        // "envelope" is Mode's first value. fields() treats it as the implicit default, so this
        // row also asserts that the schema states no default for mode.
        row("mod.mode", "proto.ModulatorPreset", 16, "mode", 17, opt, en,
            "proto.ModulatorPreset.Mode", "envelope", false);
        row("mod.custom1", "proto.ModulatorPreset", 18, "custom1_destination", 19, opt, en,
            "proto.ModulatorDestination", "vcf_lp_res", false);
        row("mod.custom3", "proto.ModulatorPreset", 20, "custom3_destination", 21, opt, en,
            "proto.ModulatorDestination", "fx3_par1", false);
        row("fx1.first", "proto.Fx1Preset", 0, "input_distortions_gain", 6, opt, f, "", "", false);
        row("fx1.level default", "proto.Fx1Preset", 1, "input_distortions_level", 7, opt, f, "",
            "1", false);
        row("fx1.param1 deprecated", "proto.Fx1Preset", 9, "input_param1", 1, opt, f, "", "", true);
        row("fx2.phaser_speed", "proto.Fx2Preset", 12, "input_phaser_speed", 15, opt, f, "", "0.5",
            false);
        row("fx2.shifter_left", "proto.Fx2Preset", 15, "input_pitch_shifter_left_semitones", 18,
            opt, f, "", "0.7", false);
        // "chorus" plays the same role for Fx2Preset.Type: it is the value read back, not one
        // written in the schema.
        row("fx2.type last", "proto.Fx2Preset", 20, "type", 14, opt, en, "proto.Fx2Preset.Type",
            "chorus", false);
        row("fx3.sync default", "proto.Fx3Preset", 13, "sync_type", 12, opt, en,
            "proto.Fx3Preset.SyncType", "free", false);
        row("fx3.light_feed", "proto.Fx3Preset", 16, "input_light_reverb_feed", 15, opt, f, "",
            "0.4", false);
        row("fx3.damp deprecated", "proto.Fx3Preset", 22, "input_damp", 9, opt, f, "", "", true);
        row("seq.notes", "proto.SequencerPreset", 8, "note_settings", 11, rep, msg,
            "proto.SequencerPreset.NoteSettings", "", false);
        row("seq.step deprecated", "proto.SequencerPreset", 12, "step", 12, opt, u32, "", "", true);
        row("notes.semitone", "proto.SequencerPreset.NoteSettings", 3, "semitone_index", 4, opt,
            u32, "", "", false);
        row("settings.vco_levels", "proto.SettingsPreset", 1, "input_vco_levels", 3, opt, f, "", "",
            false);
        row("settings.vca_level", "proto.SettingsPreset", 4, "input_vca_level", 5, opt, f, "", "1",
            false);
        row("keytrack.old deprecated", "proto.KeyTrackPreset", 1, "old_destination_levels", 1, opt,
            msg, "proto.KeyTrackDestinationLevels", "", true);
        row("pitchwheel.semitones", "proto.PitchWheelPreset", 0, "semitones", 1, opt,
            FieldDescriptor::TYPE_INT32, "", "", false);
        row("cc2.levels", "proto.Cc2Preset", 0, "destination_levels", 1, opt, msg,
            "proto.GenericDestinationLevels", "", false);
    }

    void fields()
    {
        QFETCH(QString, message);
        QFETCH(int, position);
        QFETCH(QString, field);
        QFETCH(int, number);
        QFETCH(int, label);
        QFETCH(int, type);
        QFETCH(QString, type_name);
        QFETCH(QString, default_value);
        QFETCH(bool, deprecated);

        // The generated pool knows every compiled-in type by its package-qualified name, which is
        // why rows name messages as "proto.X" and nested ones as "proto.X.Y".
        const Descriptor* d
            = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
                message.toStdString());
        // Stops the row on an unknown message name before it is dereferenced.
        QVERIFY(d);
        // Guards d->field(), which has no bounds check of its own, so a row whose position runs
        // past the fields fails cleanly.
        QVERIFY(position < d->field_count());
        const FieldDescriptor* fd = d->field(position);
        QCOMPARE(QString::fromStdString(fd->name()), field);
        QCOMPARE(fd->number(), number);
        QCOMPARE(int(fd->label()), label);
        QCOMPARE(int(fd->type()), type);
        // The type name is compared only when the field is a message or enum. Scalar rows carry an
        // empty type_name that is never looked at.
        if (fd->message_type())
            QCOMPARE(QString::fromStdString(fd->message_type()->full_name()), type_name);
        if (fd->enum_type())
            QCOMPARE(QString::fromStdString(fd->enum_type()->full_name()), type_name);
        // "envelope" and "chorus" are read, not stated: the first value of their enum.
        QCOMPARE(fd->has_default_value(),
            !default_value.isEmpty() && default_value != "envelope" && default_value != "chorus");
        // Enum defaults compare by value name. Float defaults compare the parsed text with the
        // descriptor's float. Both go through float parsing, so "0.7" matches the schema's 0.7
        // exactly.
        if (!default_value.isEmpty()) {
            if (type == FieldDescriptor::TYPE_ENUM)
                QCOMPARE(QString::fromStdString(fd->default_value_enum()->name()), default_value);
            else
                QCOMPARE(fd->default_value_float(), default_value.toFloat());
        }
        // A field can keep its number and type and still be deprecated. This catches deprecation
        // added or removed.
        QCOMPARE(fd->options().deprecated(), deprecated);
    }

    // Every field of every message, in declaration order, as the instrument
    // defines it.
    void every_field()
    {
        // One line per field in the format built by describe(). It lists messages in the order
        // file_shape fixes and, within each, fields in declaration order followed by nested
        // messages.
        const QStringList expected = {
            "EnvelopePreset.input_time 1 optional float",
            "EnvelopePreset.input_attack 2 optional float",
            "EnvelopePreset.input_decay 3 optional float",
            "EnvelopePreset.input_sustain 4 optional float",
            "EnvelopePreset.input_release 5 optional float",
            "ModulatorDestinationInputs.vco_pitch 1 optional float",
            "ModulatorDestinationInputs.vco1_pitch 2 optional float",
            "ModulatorDestinationInputs.vco2_pitch 3 optional float",
            "ModulatorDestinationInputs.vco_wave 4 optional float",
            "ModulatorDestinationInputs.vcf_lp_cut 5 optional float",
            "ModulatorDestinationInputs.vca_lvl 8 optional float",
            "ModulatorDestinationInputs.fx1_mix 9 optional float",
            "ModulatorDestinationInputs.vcf_ffm_lvl 10 optional float",
            "ModulatorDestinationInputs.fx2_mix 11 optional float",
            "ModulatorDestinationInputs.fx3_mix 13 optional float",
            "ModulatorDestinationInputs.custom1 6 optional float",
            "ModulatorDestinationInputs.custom2 7 optional float",
            "ModulatorDestinationInputs.custom3 12 optional float",
            "GenericDestinationLevels.vco_pitch 1 optional float",
            "GenericDestinationLevels.vco1_pitch 2 optional float",
            "GenericDestinationLevels.vco2_pitch 3 optional float",
            "GenericDestinationLevels.vco_wave 4 optional float",
            "GenericDestinationLevels.vcf_lp_cut 5 optional float",
            "GenericDestinationLevels.vcf_lp_res 6 optional float",
            "GenericDestinationLevels.vcf_eg_lvl 7 optional float",
            "GenericDestinationLevels.vca_lvl 8 optional float",
            "GenericDestinationLevels.fx1_mix 9 optional float",
            "GenericDestinationLevels.vcf_ffm_lvl 10 optional float",
            "GenericDestinationLevels.fx2_mix 11 optional float",
            "GenericDestinationLevels.fx3_par1 12 optional float",
            "GenericDestinationLevels.fx3_mix 13 optional float",
            "GenericDestinationLevels.vco_lvl 14 optional float = 0",
            "GenericDestinationLevels.vcf_hp_cut 15 optional float = 0",
            "GenericDestinationLevels.vcf_eg_time 16 optional float = 0",
            "GenericDestinationLevels.vca_eg_time 17 optional float = 0",
            "GenericDestinationLevels.m1_cust1_lvl 18 optional float = 0",
            "GenericDestinationLevels.m1_cust2_lvl 19 optional float = 0",
            "GenericDestinationLevels.m1_cust3_lvl 20 optional float = 0",
            "GenericDestinationLevels.m1_rate 21 optional float = 0",
            "GenericDestinationLevels.m2_cust1_lvl 22 optional float = 0",
            "GenericDestinationLevels.m2_cust2_lvl 23 optional float = 0",
            "GenericDestinationLevels.m2_cust3_lvl 24 optional float = 0",
            "GenericDestinationLevels.m2_rate 25 optional float = 0",
            "GenericDestinationLevels.m3_cust1_lvl 26 optional float = 0",
            "GenericDestinationLevels.m3_cust2_lvl 27 optional float = 0",
            "GenericDestinationLevels.m3_cust3_lvl 28 optional float = 0",
            "GenericDestinationLevels.m3_rate 29 optional float = 0",
            "GenericDestinationLevels.fx1_par1 30 optional float = 0",
            "GenericDestinationLevels.fx1_par2 31 optional float = 0",
            "GenericDestinationLevels.fx2_par1 32 optional float = 0",
            "GenericDestinationLevels.fx2_par2 33 optional float = 0",
            "GenericDestinationLevels.fx2_par3 34 optional float = 0",
            "GenericDestinationLevels.fx2_par4 35 optional float = 0",
            "GenericDestinationLevels.fx3_par2 36 optional float = 0",
            "GenericDestinationLevels.fx3_par3 37 optional float = 0",
            "GenericDestinationLevels.fx3_par4 38 optional float = 0",
            "GenericDestinationLevels.seq_div 39 optional float = 0",
            "GenericDestinationLevels.tempo 40 optional float = 0",
            "ModulatorPreset.input_envelope_attack 1 optional float",
            "ModulatorPreset.input_envelope_decay_release 2 optional float",
            "ModulatorPreset.input_envelope_sustain 3 optional float",
            "ModulatorPreset.input_lfo_rate 4 optional float",
            "ModulatorPreset.input_lfo_wave 5 optional float",
            "ModulatorPreset.input_lfo_fade 6 optional float",
            "ModulatorPreset.input_random_rate 7 optional float",
            "ModulatorPreset.input_random_lag 8 optional float",
            "ModulatorPreset.input_random_prob 9 optional float",
            "ModulatorPreset.input_step_sequencer_step_count 10 optional float",
            "ModulatorPreset.input_step_sequencer_step 11 optional float",
            "ModulatorPreset.input_step_sequencer_level 12 optional float",
            "ModulatorPreset.input_destination 13 optional float",
            "ModulatorPreset.input_level 14 optional float",
            "ModulatorPreset.step_sequencer_levels 15 repeated float",
            "ModulatorPreset.destination_inputs 16 optional proto.ModulatorDestinationInputs",
            "ModulatorPreset.mode 17 optional proto.ModulatorPreset.Mode",
            "ModulatorPreset.sync_type 18 optional proto.ModulatorPreset.SyncType",
            "ModulatorPreset.custom1_destination 19 optional proto.ModulatorDestination = "
            "vcf_lp_res",
            "ModulatorPreset.custom2_destination 20 optional proto.ModulatorDestination = "
            "vcf_eg_lvl",
            "ModulatorPreset.custom3_destination 21 optional proto.ModulatorDestination = fx3_par1",
            "Fx1Preset.input_distortions_gain 6 optional float",
            "Fx1Preset.input_distortions_level 7 optional float = 1",
            "Fx1Preset.input_decimator_rate 8 optional float",
            "Fx1Preset.input_decimator_bit 9 optional float",
            "Fx1Preset.input_mix 10 optional float",
            "Fx1Preset.input_cut 11 optional float = 0",
            "Fx1Preset.input_res 12 optional float = 0",
            "Fx1Preset.type 4 optional proto.Fx1Preset.Type",
            "Fx1Preset.distortion_type 5 optional proto.Fx1Preset.DistortionType",
            "Fx1Preset.input_param1 1 optional float deprecated",
            "Fx1Preset.input_param2 2 optional float deprecated",
            "Fx1Preset.input_ffm 3 optional float deprecated",
            "Fx2Preset.input_chorus_depth 1 optional float",
            "Fx2Preset.input_chorus_speed 2 optional float",
            "Fx2Preset.input_chorus_width 3 optional float",
            "Fx2Preset.input_chorus_feedback 4 optional float",
            "Fx2Preset.input_ensm_depth 5 optional float",
            "Fx2Preset.input_ensm_speed 6 optional float",
            "Fx2Preset.input_ensm_width 7 optional float",
            "Fx2Preset.input_ensm_feedback 8 optional float",
            "Fx2Preset.input_flanger_depth 9 optional float",
            "Fx2Preset.input_flanger_speed 10 optional float",
            "Fx2Preset.input_flanger_width 11 optional float",
            "Fx2Preset.input_flanger_feedback 12 optional float",
            "Fx2Preset.input_phaser_speed 15 optional float = 0.5",
            "Fx2Preset.input_phaser_width 16 optional float = 0.5",
            "Fx2Preset.input_phaser_feedback 17 optional float = 1",
            "Fx2Preset.input_pitch_shifter_left_semitones 18 optional float = 0.7",
            "Fx2Preset.input_pitch_shifter_right_semitones 19 optional float = 0.7",
            "Fx2Preset.input_pitch_shifter_damp 20 optional float = 0.5",
            "Fx2Preset.input_pitch_shifter_feedback 21 optional float = 0.5",
            "Fx2Preset.input_mix 13 optional float",
            "Fx2Preset.type 14 optional proto.Fx2Preset.Type",
            "Fx3Preset.input_delay_left_time 1 optional float",
            "Fx3Preset.input_delay_right_time 2 optional float",
            "Fx3Preset.input_delay_feed 3 optional float",
            "Fx3Preset.input_delay_damp 16 optional float",
            "Fx3Preset.input_ping_pong_time 4 optional float",
            "Fx3Preset.input_ping_pong_feed 5 optional float",
            "Fx3Preset.input_ping_pong_damp 17 optional float",
            "Fx3Preset.input_heavy_reverb_pre 6 optional float",
            "Fx3Preset.input_heavy_reverb_size 7 optional float",
            "Fx3Preset.input_heavy_reverb_feed 8 optional float",
            "Fx3Preset.input_heavy_reverb_damp 18 optional float",
            "Fx3Preset.input_mix 10 optional float",
            "Fx3Preset.type 11 optional proto.Fx3Preset.Type",
            "Fx3Preset.sync_type 12 optional proto.Fx3Preset.SyncType = free",
            "Fx3Preset.input_light_reverb_pre 13 optional float = 0",
            "Fx3Preset.input_light_reverb_size 14 optional float = 0.5",
            "Fx3Preset.input_light_reverb_feed 15 optional float = 0.4",
            "Fx3Preset.input_light_reverb_damp 19 optional float = 0.5",
            "Fx3Preset.input_cloud_reverb_tune 20 optional float = 0",
            "Fx3Preset.input_cloud_reverb_size 21 optional float = 0.5",
            "Fx3Preset.input_cloud_reverb_feed 22 optional float = 0.5",
            "Fx3Preset.input_cloud_reverb_grains 23 optional float = 0.7",
            "Fx3Preset.input_damp 9 optional float deprecated",
            "SequencerPreset.input_divisions 2 optional float",
            "SequencerPreset.input_probability 3 optional float",
            "SequencerPreset.input_swing 4 optional float",
            "SequencerPreset.bpm 5 optional uint32",
            "SequencerPreset.input_octave 7 optional float",
            "SequencerPreset.input_semitone 8 optional float",
            "SequencerPreset.input_gate 9 optional float",
            "SequencerPreset.input_velocity 10 optional float",
            "SequencerPreset.note_settings 11 repeated proto.SequencerPreset.NoteSettings",
            "SequencerPreset.step_count 13 optional uint32",
            "SequencerPreset.input_step_count 1 optional float deprecated",
            "SequencerPreset.input_step 6 optional float deprecated",
            "SequencerPreset.step 12 optional uint32 deprecated",
            "SequencerPreset.NoteSettings.gate 1 optional float",
            "SequencerPreset.NoteSettings.velocity 2 optional float",
            "SequencerPreset.NoteSettings.octave_index 3 optional uint32",
            "SequencerPreset.NoteSettings.semitone_index 4 optional uint32",
            "SettingsPreset.input_glide 1 optional float",
            "SettingsPreset.input_vco_levels 3 optional float",
            "SettingsPreset.input_filter_key_track 2 optional float",
            "SettingsPreset.input_ffm 4 optional float",
            "SettingsPreset.input_vca_level 5 optional float = 1",
            "VcosPreset.input_resonance 1 optional float",
            "VcosPreset.input_waveform 2 optional float",
            "VcosPreset.input_offset 3 optional float",
            "VcfPreset.input_cutoff 1 optional float",
            "VcfPreset.input_envelope_level 2 optional float",
            "ModWheelPreset.destination_levels 1 optional proto.GenericDestinationLevels",
            "VelocityPreset.destination_levels 1 optional proto.GenericDestinationLevels",
            "AftertouchPreset.destination_levels 1 optional proto.GenericDestinationLevels",
            "Cc2Preset.destination_levels 1 optional proto.GenericDestinationLevels",
            "KeyTrackDestinationLevels.wave_level 1 optional float",
            "KeyTrackDestinationLevels.cut_level 2 optional float",
            "KeyTrackDestinationLevels.res_level 3 optional float",
            "KeyTrackDestinationLevels.eg_level 4 optional float",
            "KeyTrackDestinationLevels.fx1_level 5 optional float",
            "KeyTrackDestinationLevels.ffm_level 6 optional float",
            "KeyTrackDestinationLevels.fx2_level 7 optional float",
            "KeyTrackDestinationLevels.delay_level 8 optional float",
            "KeyTrackDestinationLevels.fx3_level 9 optional float",
            "KeyTrackPreset.destination_levels 2 optional proto.GenericDestinationLevels",
            "KeyTrackPreset.old_destination_levels 1 optional proto.KeyTrackDestinationLevels "
            "deprecated",
            "PitchWheelPreset.semitones 1 optional int32",
            "Preset.id 1 required uint32",
            "Preset.name 2 optional string",
            "Preset.vca_eg 3 optional proto.EnvelopePreset",
            "Preset.vcf_eg 4 optional proto.EnvelopePreset",
            "Preset.modulator1 5 optional proto.ModulatorPreset",
            "Preset.modulator2 6 optional proto.ModulatorPreset",
            "Preset.modulator3 7 optional proto.ModulatorPreset",
            "Preset.mod_wheel 8 optional proto.ModWheelPreset",
            "Preset.velocity 9 optional proto.VelocityPreset",
            "Preset.aftertouch 10 optional proto.AftertouchPreset",
            "Preset.key_track 11 optional proto.KeyTrackPreset",
            "Preset.pitch_wheel 12 optional proto.PitchWheelPreset",
            "Preset.cc2 13 optional proto.Cc2Preset",
            "Preset.fx1 14 optional proto.Fx1Preset",
            "Preset.fx2 15 optional proto.Fx2Preset",
            "Preset.fx3 16 optional proto.Fx3Preset",
            "Preset.sequencer 17 optional proto.SequencerPreset",
            "Preset.settings 18 optional proto.SettingsPreset",
            "Preset.vcos 19 optional proto.VcosPreset",
            "Preset.vcf 20 optional proto.VcfPreset",
            "Preset.legato 21 optional bool",
        };
        // Gathered the same way the expected list is laid out: top-level messages in order, each
        // flattened by describe_all.
        QStringList actual;
        const FileDescriptor* file = schema();
        for (int i = 0; i < file->message_type_count(); ++i)
            describe_all(file->message_type(i), actual);
        // Size is checked first, then lines one by one, so a failure reports the first differing
        // line rather than two long lists.
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(actual[i], expected[i]);
    }

    // Enum rows give the full enum name, its value names in declaration order and the number of
    // the first value.
    void enums_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        // Nested enums start at 0. ModulatorDestination starts at 1, so its zero has no name.
        QTest::addColumn<int>("first_number");
        QTest::newRow("Mode") << "proto.ModulatorPreset.Mode"
                              << QStringList{"envelope", "lfo", "random", "step_sequencer"} << 0;
        QTest::newRow("ModSync") << "proto.ModulatorPreset.SyncType"
                                 << QStringList{"free_run", "key_reset", "bpm", "bpm_key_reset"}
                                 << 0;
        QTest::newRow("Fx1Type") << "proto.Fx1Preset.Type" << QStringList{"distortion", "decimator"}
                                 << 0;
        QTest::newRow("Fx1Dist") << "proto.Fx1Preset.DistortionType"
                                 << QStringList{"s_curve", "single_foldback", "hard_clip",
                                        "triangle_clip", "binary_shred"}
                                 << 0;
        QTest::newRow("Fx2Type") << "proto.Fx2Preset.Type"
                                 << QStringList{"chorus", "ensemble", "flanger", "phaser",
                                        "pitch_shifter"}
                                 << 0;
        QTest::newRow("Fx3Type") << "proto.Fx3Preset.Type"
                                 << QStringList{"delay", "ping_pong", "heavy_reverb",
                                        "light_reverb", "cloud_reverb"}
                                 << 0;
        QTest::newRow("Fx3Sync") << "proto.Fx3Preset.SyncType" << QStringList{"free", "bpm"} << 0;
        QTest::newRow("Destination")
            << "proto.ModulatorDestination"
            << QStringList{"vco_pitch", "vco1_pitch", "vco2_pitch", "vco_wave", "vcf_lp_cut",
                   "vcf_lp_res", "vcf_eg_lvl", "vca_lvl", "fx1_mix", "vcf_ffm_lvl", "fx2_mix",
                   "fx3_par1", "fx3_mix", "vco_lvl", "vcf_hp_cut", "vcf_eg_time", "vca_eg_time",
                   "next_cust1_lvl", "next_cust2_lvl", "next_cust3_lvl", "next_rate", "fx1_par1",
                   "fx1_par2", "fx2_par1", "fx2_par2", "fx2_par3", "fx2_par4", "fx3_par2",
                   "fx3_par3", "fx3_par4", "seq_div", "tempo"}
            << 1;
    }

    // Requires contiguous numbering: value i must have number first_number + i. For example,
    // ModulatorDestination's last value, tempo, at index 31 must be 32. A gap or reordering fails
    // even if the names match.
    void enums()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        QFETCH(int, first_number);
        const EnumDescriptor* e
            = google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(
                name.toStdString());
        QVERIFY(e);
        QStringList actual;
        for (int i = 0; i < e->value_count(); ++i) {
            actual << QString::fromStdString(e->value(i)->name());
            QCOMPARE(e->value(i)->number(), first_number + i);
        }
        QCOMPARE(actual, values);
    }

    // Pins exact bytes produced by the serializer, so a change in field numbers or wire types
    // shows up as different bytes and not only as a descriptor change.
    void encoding_examples()
    {
        proto::Preset a;
        a.set_id(5);
        a.set_name("A");
        // The smallest useful preset: the required id plus a one-character name.
        QCOMPARE(preset_helper::preset_to_byteArray(a), bytes({0x08, 0x05, 0x12, 0x01, 0x41}));

        proto::Preset b;
        b.set_id(200);
        // 200 is above 127, so its varint needs more than one byte. This checks that the id is
        // sent as a multi-byte varint.
        QCOMPARE(preset_helper::preset_to_byteArray(b), bytes({0x08, 0xC8, 0x01}));

        // Serialized directly rather than through preset_helper, because only Preset goes through
        // that helper.
        proto::Fx2Preset fx2;
        fx2.set_input_phaser_speed(0.5f);
        std::string encoded;
        QVERIFY(fx2.SerializeToString(&encoded));
        QCOMPARE(QByteArray::fromStdString(encoded), bytes({0x7D, 0x00, 0x00, 0x00, 0x3F}));

        // A value equal to its default is still encoded; clearing removes it.
        fx2.clear_input_phaser_speed();
        QVERIFY(fx2.SerializeToString(&encoded));
        QVERIFY(encoded.empty());
    }

    // Covers what the helper rejects, what it accepts with missing parts, and the defaults readers
    // see.
    void parsing_rules()
    {
        // Empty input yields no preset.
        QVERIFY(!preset_helper::byteArray_to_preset(QByteArray()));
        // These are the same name bytes that follow the id in preset a's encoding, sent without an
        // id. The required id is absent, so parsing is rejected.
        QVERIFY(!preset_helper::byteArray_to_preset(bytes({0x12, 0x01, 0x41})));
        // Only the first byte of the id field from preset a's encoding, with no value after it, so
        // the input is truncated and rejected.
        QVERIFY(!preset_helper::byteArray_to_preset(bytes({0x08})));

        // The id alone is enough for the parse to succeed. Every other field is optional.
        const auto only_id = preset_helper::byteArray_to_preset(bytes({0x08, 0x05}));
        QVERIFY(only_id);
        QCOMPARE(only_id->id(), 5u);
        QVERIFY(only_id->name().empty());
        // Sub-messages that were not on the wire stay absent.
        QVERIFY(!only_id->has_fx2());

        // Absent sections read their defaults, including the non-zero ones.
        proto::Preset p;
        // Creates fx2 empty, so every getter below falls back to the schema's stated default.
        p.mutable_fx2();
        QCOMPARE(p.fx2().input_phaser_speed(), 0.5f);
        QCOMPARE(p.fx2().input_phaser_feedback(), 1.0f);
        QCOMPARE(p.fx2().input_pitch_shifter_left_semitones(), 0.7f);
        // Compares raw bits as well as the float value, so the default in the generated code must
        // be exactly the float that QCOMPARE above saw, not a neighbouring one.
        float f07 = p.fx2().input_pitch_shifter_left_semitones();
        quint32 bits = 0;
        std::memcpy(&bits, &f07, sizeof bits);
        QCOMPARE(bits, 0x3F333333u);
        // Calling a getter on an absent sub-message returns a default instance, whose enum fields
        // read the schema's stated defaults.
        QCOMPARE(p.modulator1().custom1_destination(), proto::vcf_lp_res);
        QCOMPARE(p.modulator2().custom2_destination(), proto::vcf_eg_lvl);
        QCOMPARE(p.modulator3().custom3_destination(), proto::fx3_par1);

        // An id above 255 parses: range checks belong to the callers.
        proto::Preset big;
        // The id is a uint32 in the schema, so 300 survives the round trip through preset_helper
        // unchanged.
        big.set_id(300);
        QCOMPARE(preset_helper::byteArray_to_preset(preset_helper::preset_to_byteArray(big))->id(),
            300u);
    }

    // Under proto2, an enum value the enum lacks is not stored in the field. It is kept as an
    // unknown field, so the field reads as unset with its default, and reserializing still emits
    // the original bytes.
    void unknown_enum_value_is_kept()
    {
        // modulator1 (field 5) holding mode (field 17) = 9, which Mode lacks.
        const QByteArray encoded = bytes({0x08, 0x01, 0x2A, 0x03, 0x88, 0x01, 0x09});
        const auto preset = preset_helper::byteArray_to_preset(encoded);
        QVERIFY(preset);
        QVERIFY(!preset->modulator1().has_mode());
        // With no stated default, mode reads Mode's first value.
        QCOMPARE(preset->modulator1().mode(), proto::ModulatorPreset::envelope);
        // The output equals the input byte for byte, so no data is lost on a load-and-save cycle
        // with a newer instrument.
        QCOMPARE(preset_helper::preset_to_byteArray(*preset), encoded);
    }

    // Fields this schema does not know are kept and carried along by a message copy, so they are
    // written back out unchanged.
    void unknown_field_survives_copy()
    {
        // Preset field 99, varint 7, behind a known id.
        const QByteArray encoded = bytes({0x08, 0x02, 0x98, 0x06, 0x07});
        const auto preset = preset_helper::byteArray_to_preset(encoded);
        QVERIFY(preset);
        const proto::Preset copy = *preset;
        // Serializing the copy, not the parsed original, checks that the copy carries the unknown
        // field too.
        QCOMPARE(preset_helper::preset_to_byteArray(copy), encoded);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_preset_schema)
#include "test_preset_schema.moc"
