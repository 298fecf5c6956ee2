/*
 * Fixes the operator side's stream choices: offerer, keepalives on, one fixed fallback seq, relay
 * on a failed data channel, and session end on a data-channel stop or a refused send. Only the
 * limits come from the caller.
 */
#include "session/operator_stream.h"

namespace lumanor::controller {

client_core::SessionStreamOptions operator_stream_options(const client_core::SessionLimits& limits) {
  client_core::SessionStreamOptions options;
  options.negotiation_role = client_core::NegotiationRole::Offerer;
  options.keepalives = true;
  options.fallback_sequence = client_core::fixed_sequence(SWITCH_FALLBACK_SEQUENCE);
  options.data_channel_stop = client_core::DataChannelStop::EndsSession;
  options.failed_data_channel = client_core::FailedDataChannel::SwitchesToRelay;
  options.refused_send = client_core::RefusedDataChannelSend::EndsSession;
  options.limits = limits;
  return options;
}

}  // namespace lumanor::controller
