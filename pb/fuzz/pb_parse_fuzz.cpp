// Message bodies from the servers: the first byte picks a message type of the ten schemas, the
// rest is parsed as that message, and a message that parsed must serialise again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "pb/ChatMsg.pb.h"
#include "pb/PbSerialize.h"
#include "pb/VideoStateInf.pb.h"
#include "pb/access_comm.pb.h"
#include "pb/account.pb.h"
#include "pb/datareport.pb.h"
#include "pb/dir_interface.pb.h"
#include "pb/game_presenter.pb.h"
#include "pb/pushsvr.pb.h"
#include "pb/rvxproxy.pb.h"
#include "pb/videotrackmaster.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::MessageLite;

// Adds the type itself before going down into its nested types, so one top-level message brings in
// its whole tree. The prototypes belong to the generated factory and live as long as the program,
// so the list holds plain pointers and frees nothing.
void addWithNested(const Descriptor* type, std::vector<const MessageLite*>& out) {
    out.push_back(google::protobuf::MessageFactory::generated_factory()->GetPrototype(type));
    for (int i = 0; i < type->nested_type_count(); ++i) {
        addWithNested(type->nested_type(i), out);
    }
}

// The order of this list gives the first input byte its meaning: adding a file or message in the
// middle shifts the types that saved inputs select.
std::vector<const MessageLite*> prototypes() {
    std::vector<const MessageLite*> out;
    // One message of each schema names its file; the lite schema has no descriptors.
    const google::protobuf::FileDescriptor* files[] = {
        ChatMsg_protos::MsgInfo::descriptor()->file(),
        videomgrsvr_protos::PushOnVideoReq::descriptor()->file(),
        proto_access::InterfaceSvr::descriptor()->file(),
        rvim::account::AccountProto::descriptor()->file(),
        dir_interface::GetInterfaceListProto::descriptor()->file(),
        game_presenter_protos::GamePresenterListProto::descriptor()->file(),
        pushsvr_protos::PushMessageReq::descriptor()->file(),
        phonesvr_protos::RoomList::descriptor()->file(),
        proto_videotrackmaster::AnchorInfo::descriptor()->file(),
    };
    for (const auto* file : files) {
        for (int i = 0; i < file->message_type_count(); ++i) {
            addWithNested(file->message_type(i), out);
        }
    }
    // Listed by hand, so a message added to the lite schema is reached only once it gets a line
    // here.
    out.push_back(&rv::data_report::UintArray::default_instance());
    out.push_back(&rv::data_report::DoubleArray::default_instance());
    out.push_back(&rv::data_report::ReportItem::default_instance());
    out.push_back(&rv::data_report::ReportData::default_instance());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<const MessageLite*> types = prototypes();
    if (size == 0) {
        return 0;
    }
    // The remainder keeps the index in range: with 40 types, a first byte of 45 would pick entry
    // 5. New() makes an empty, owned message of the prototype's type.
    const std::unique_ptr<MessageLite> message(types[data[0] % types.size()]->New());
    // A one-byte input leaves an empty body, which is still a valid message for types without
    // required fields.
    if (pb::parseFrom(*message, std::span(data, size).subspan(1))) {
        std::vector<std::uint8_t> again;
        // A refused parse is an ordinary outcome, but a parsed message has its required fields, so
        // failing to write it is trapped and the fuzzer reports a crash.
        if (pb::serialize(*message, again) != pb::SerializeStatus::Ok) {
            __builtin_trap();
        }
    }
    return 0;
}
