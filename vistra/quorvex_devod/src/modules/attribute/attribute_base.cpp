/*
 * Opens the configured models and turns their answers into one attribute record per target id.
 * init fills the annotator map that process_targets walks, so it has to run first; read_group
 * converts one named group of an answer. The request is built once and reused, and an id already
 * met in an earlier answer gets its new groups appended to the same record.
 */
#include "modules/attribute/attribute_base.h"

#include <new>
#include <unordered_map>

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

// The group named by one member of an answer's "attribute": its members are the scored items.
attribute_group_t read_group(const qvon_item_ref& member) {
  attribute_group_t group;
  copy_cut_text(group.name, sizeof group.name, member.KeyString());
  group.best = 0;
  // A member that is no object still yields a group with its name but no items, so best = 0 then
  // points at nothing.
  if (!member.IsObject()) return group;
  for (const qvon_item_ref& value : member) {
    attribute_item_t item;
    copy_cut_text(item.name, sizeof item.name, value.KeyString());
    item.score = qvon_get_float_or(value, 0.0f);
    // The count before push_back is the index this item will get. The strict comparison keeps the
    // first of equal scores: 0.2, 0.7, 0.7 gives best 1.
    if (!group.items.empty() && item.score > group.items[group.best].score) group.best = group.items.count;
    group.items.push_back(item);
  }
  return group;
}

}  // namespace

int AttributeBase::init(const qvon_item_ref& doc) {
  const qvon_item_ref config = doc["modules"][key_.c_str()];
  DEVOD_CHECK(config.IsArray() && config.Size(), kDevodInvalid);
  for (const qvon_item_ref& element : config) {
    const std::string name = element.StringValue();
    if (annotators_.count(name)) continue;
    Annotator annotator = open_model_annotator(qvon_member_ref(doc["models"], name));
    DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
    annotators_.emplace(name, annotator);
  }
  return 0;
}

int AttributeBase::process_targets(qvon_t* targets, DB::vector<attribute_result_t>* results) {
  results->clear();
  const Qvon::Value request = make_request(targets);
  std::unordered_map<uint32_t, uint32_t> index_of;
  for (auto& annotator : annotators_) {
    const Qvon::Value response = annotator.second.Process(request);
    DEVOD_CHECK_STATUS(annotator.second.GetLastError());
    const qvon_item_ref qv_result = response.Ref()["targets"];
    DEVOD_CHECK(qv_result.IsValid(), kDevodInvalid);
    for (const qvon_item_ref& t : qv_result) {
      const uint32_t id = static_cast<uint32_t>(qvon_get_int64_or(t["id"], 0));
      auto found = index_of.find(id);
      if (found == index_of.end()) {
        // The list grows by exactly one record; a reused slot starts with no groups.
        if (results->count == results->capacity) results->reserve(results->count + 1);
        (*results)[results->count].groups.clear();
        // The old count becomes the new record's index: ids 7 and 9 take slots 0 and 1, and a
        // later answer for 9 finds slot 1 again.
        found = index_of.emplace(id, results->count++).first;
      }
      attribute_result_t& record = (*results)[found->second];
      record.id = id;
      // With several models, the label of the last answer naming this id stays.
      record.label = static_cast<uint32_t>(qvon_get_int64_or(t["label"], 0));
      const qvon_item_ref attribute = t["attribute"];
      if (!attribute.IsObject()) continue;
      record.groups.reserve(record.groups.count + static_cast<uint32_t>(attribute.Size()));
      for (const qvon_item_ref& member : attribute) record.groups.push_back(read_group(member));
    }
  }
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
