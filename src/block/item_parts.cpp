/*
 * Moves packed bit fields and single bits of one byte through combo boxes and check boxes, in the
 * direction the exchange gives.
 */
#include "block/item_parts.h"

#include "block/field_codecs.h"

void ExchangeComboFields(DataExchange& dx, std::uint8_t& byte, std::span<const ComboField> fields)
{
    for (const ComboField& field : fields) {
        if (field.combo != 0) {
            ExchangeComboField(dx, field.combo, byte, field.mask, field.factor);
        }
    }
}

void ExchangeCheckBits(DataExchange& dx, std::uint8_t& byte, std::span<const int> boxes)
{
    ControlOps& ops = dx.Ops();
    for (std::size_t bit = 0; bit < boxes.size(); ++bit) {
        if (boxes[bit] == 0) {
            continue;
        }
        if (!dx.SaveAndValidate()) {
            ops.SetCheck(boxes[bit], (byte >> bit) & 1u);
        } else if (ops.IsChecked(boxes[bit])) {
            // With box 2 checked, 0x01 becomes 0x05; an unchecked box changes nothing here.
            byte = static_cast<std::uint8_t>(byte | (1u << bit));
        }
    }
}
