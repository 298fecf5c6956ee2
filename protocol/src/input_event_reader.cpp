#include "lumanor/protocol/input_event_reader.h"

#include <string_view>

#include "lumanor/protocol/json/read_json.h"

namespace lumanor::protocol {

const TaggedReader<InputEvent>& input_event_reader() {
  using E = InputEvent;
  static const TaggedReader<InputEvent> reader(
      "InputEvent", "kind",
      {
          tagged_variant<E>("pointer_move", RecordReader<E::PointerMove>("InputEvent::PointerMove",
                                                                         {record_field("x", &E::PointerMove::x),
                                                                          record_field("y", &E::PointerMove::y)})),
          tagged_variant<E>("pointer_button",
                            RecordReader<E::PointerButton>(
                                "InputEvent::PointerButton",
                                {record_field("button", &E::PointerButton::button,
                                              one_of<MouseButton>("MouseButton", {{"left", MouseButton::Left},
                                                                                  {"right", MouseButton::Right},
                                                                                  {"middle", MouseButton::Middle}})),
                                 record_field("pressed", &E::PointerButton::pressed)})),
          tagged_variant<E>("wheel",
                            RecordReader<E::Wheel>("InputEvent::Wheel", {record_field("delta_x", &E::Wheel::delta_x),
                                                                         record_field("delta_y", &E::Wheel::delta_y)})),
          tagged_variant<E>("key",
                            RecordReader<E::Key>("InputEvent::Key", {record_field("virtual_key", &E::Key::virtual_key),
                                                                     record_field("pressed", &E::Key::pressed)})),
          tagged_variant<E>("text", RecordReader<E::Text>("InputEvent::Text", {record_field("text", &E::Text::text)})),
          tagged_variant<E>("select_monitor",
                            RecordReader<E::SelectMonitor>("InputEvent::SelectMonitor",
                                                           {record_field("index", &E::SelectMonitor::index)})),
      });
  return reader;
}

std::expected<InputEvent, JsonError> input_event_from_json(std::span<const std::uint8_t> text) {
  return read_json_text(input_event_reader(),
                        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace lumanor::protocol
