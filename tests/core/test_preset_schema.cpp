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

const FileDescriptor* schema()
{
    return proto::Preset::descriptor()->file();
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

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

} // namespace

class test_preset_schema : public QObject {
    Q_OBJECT

private slots:
    void file_shape()
    {
        const FileDescriptor* file = schema();
        QCOMPARE(QString::fromStdString(file->name()), QStringLiteral("Resources/preset.proto"));
        QCOMPARE(QString::fromStdString(file->package()), QStringLiteral("proto"));
        QCOMPARE(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
        QCOMPARE(file->dependency_count(), 0);
        QCOMPARE(file->service_count(), 0);
        QCOMPARE(file->extension_count(), 0);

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

        int messages = 0, fields = 0, enums = 1, values = file->enum_type(0)->value_count();
        for (int i = 0; i < file->message_type_count(); ++i)
            count(file->message_type(i), messages, fields, enums, values);
        QCOMPARE(messages, 20);
        QCOMPARE(fields, 199);
        QCOMPARE(enums, 8);
        QCOMPARE(values, 59);

        // No oneofs, maps, groups or packed fields anywhere; exactly eight
        // deprecated fields, and no other option set.
        int deprecated = 0;
        std::function<void(const Descriptor*)> walk = [&](const Descriptor* d) {
            QCOMPARE(d->oneof_decl_count(), 0);
            QVERIFY(!d->options().map_entry());
            for (int i = 0; i < d->field_count(); ++i) {
                const FieldDescriptor* f = d->field(i);
                QVERIFY(f->type() != FieldDescriptor::TYPE_GROUP);
                QVERIFY2(!f->is_packed(), f->full_name().c_str());
                deprecated += f->options().deprecated() ? 1 : 0;
            }
            for (int i = 0; i < d->nested_type_count(); ++i)
                walk(d->nested_type(i));
        };
        for (int i = 0; i < file->message_type_count(); ++i)
            walk(file->message_type(i));
        QCOMPARE(deprecated, 8);
    }

    void fields_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("label");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("type_name");
        QTest::addColumn<QString>("default_value");
        QTest::addColumn<bool>("deprecated");

        const int opt = FieldDescriptor::LABEL_OPTIONAL;
        const int req = FieldDescriptor::LABEL_REQUIRED;
        const int rep = FieldDescriptor::LABEL_REPEATED;
        const int f = FieldDescriptor::TYPE_FLOAT;
        const int msg = FieldDescriptor::TYPE_MESSAGE;
        const int en = FieldDescriptor::TYPE_ENUM;
        const int u32 = FieldDescriptor::TYPE_UINT32;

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
        row("mdi.vca_lvl out of order", "proto.ModulatorDestinationInputs", 5, "vca_lvl", 8, opt, f,
            "", "", false);
        row("mdi.custom3 last", "proto.ModulatorDestinationInputs", 12, "custom3", 12, opt, f, "",
            "", false);
        row("gdl.vco_lvl explicit 0", "proto.GenericDestinationLevels", 13, "vco_lvl", 14, opt, f,
            "", "0", false);
        row("gdl.tempo", "proto.GenericDestinationLevels", 39, "tempo", 40, opt, f, "", "0", false);
        row("mod.levels repeated", "proto.ModulatorPreset", 14, "step_sequencer_levels", 15, rep, f,
            "", "", false);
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

        const Descriptor* d
            = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
                message.toStdString());
        QVERIFY(d);
        QVERIFY(position < d->field_count());
        const FieldDescriptor* fd = d->field(position);
        QCOMPARE(QString::fromStdString(fd->name()), field);
        QCOMPARE(fd->number(), number);
        QCOMPARE(int(fd->label()), label);
        QCOMPARE(int(fd->type()), type);
        if (fd->message_type())
            QCOMPARE(QString::fromStdString(fd->message_type()->full_name()), type_name);
        if (fd->enum_type())
            QCOMPARE(QString::fromStdString(fd->enum_type()->full_name()), type_name);
        // "envelope" and "chorus" are read, not stated: the first value of their enum.
        QCOMPARE(fd->has_default_value(),
            !default_value.isEmpty() && default_value != "envelope" && default_value != "chorus");
        if (!default_value.isEmpty()) {
            if (type == FieldDescriptor::TYPE_ENUM)
                QCOMPARE(QString::fromStdString(fd->default_value_enum()->name()), default_value);
            else
                QCOMPARE(fd->default_value_float(), default_value.toFloat());
        }
        QCOMPARE(fd->options().deprecated(), deprecated);
    }

    void enums_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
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

    void encoding_examples()
    {
        proto::Preset a;
        a.set_id(5);
        a.set_name("A");
        QCOMPARE(preset_helper::preset_to_byteArray(a), bytes({0x08, 0x05, 0x12, 0x01, 0x41}));

        proto::Preset b;
        b.set_id(200);
        QCOMPARE(preset_helper::preset_to_byteArray(b), bytes({0x08, 0xC8, 0x01}));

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

    void parsing_rules()
    {
        QVERIFY(!preset_helper::byteArray_to_preset(QByteArray()));
        QVERIFY(!preset_helper::byteArray_to_preset(bytes({0x12, 0x01, 0x41})));
        QVERIFY(!preset_helper::byteArray_to_preset(bytes({0x08})));

        const auto only_id = preset_helper::byteArray_to_preset(bytes({0x08, 0x05}));
        QVERIFY(only_id);
        QCOMPARE(only_id->id(), 5u);
        QVERIFY(only_id->name().empty());
        QVERIFY(!only_id->has_fx2());

        // Absent sections read their defaults, including the non-zero ones.
        proto::Preset p;
        p.mutable_fx2();
        QCOMPARE(p.fx2().input_phaser_speed(), 0.5f);
        QCOMPARE(p.fx2().input_phaser_feedback(), 1.0f);
        QCOMPARE(p.fx2().input_pitch_shifter_left_semitones(), 0.7f);
        float f07 = p.fx2().input_pitch_shifter_left_semitones();
        quint32 bits = 0;
        std::memcpy(&bits, &f07, sizeof bits);
        QCOMPARE(bits, 0x3F333333u);
        QCOMPARE(p.modulator1().custom1_destination(), proto::vcf_lp_res);
        QCOMPARE(p.modulator2().custom2_destination(), proto::vcf_eg_lvl);
        QCOMPARE(p.modulator3().custom3_destination(), proto::fx3_par1);

        // An id above 255 parses: range checks belong to the callers.
        proto::Preset big;
        big.set_id(300);
        QCOMPARE(preset_helper::byteArray_to_preset(preset_helper::preset_to_byteArray(big))->id(),
            300u);
    }

    void unknown_enum_value_is_kept()
    {
        // modulator1 (field 5) holding mode (field 17) = 9, which Mode lacks.
        const QByteArray encoded = bytes({0x08, 0x01, 0x2A, 0x03, 0x88, 0x01, 0x09});
        const auto preset = preset_helper::byteArray_to_preset(encoded);
        QVERIFY(preset);
        QVERIFY(!preset->modulator1().has_mode());
        QCOMPARE(preset->modulator1().mode(), proto::ModulatorPreset::envelope);
        QCOMPARE(preset_helper::preset_to_byteArray(*preset), encoded);
    }

    void unknown_field_survives_copy()
    {
        // Preset field 99, varint 7, behind a known id.
        const QByteArray encoded = bytes({0x08, 0x02, 0x98, 0x06, 0x07});
        const auto preset = preset_helper::byteArray_to_preset(encoded);
        QVERIFY(preset);
        const proto::Preset copy = *preset;
        QCOMPARE(preset_helper::preset_to_byteArray(copy), encoded);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_preset_schema)
#include "test_preset_schema.moc"
