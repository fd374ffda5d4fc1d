// qvon items: lookups, list changes, ownership, duplication and the extension walks.
#include <gtest/gtest.h>

#include <string>

#include "qv_test_support.h"
#include "quorvex.h"
#include "test_ext_type.h"

namespace {

// Checks the list invariants of a container: forward chain ends in null, first->prev is the last child.
void expect_list_ok(const qvon_t* c) {
  // An empty container has no links to check and passes.
  const qvon_t* first = qvon_child(c);
  if (!first) return;
  const qvon_t* last = first;
  // The walk follows next alone and compares the back link at each step, so a one-sided break is
  // reported at the node where it occurs.
  while (last->next) {
    EXPECT_EQ(last->next->prev, last);
    last = last->next;
  }
  EXPECT_EQ(first->prev, last);
}

std::vector<std::string> keys(const qvon_t* o) {
  std::vector<std::string> k;
  for (const qvon_t* c = qvon_child(o); c; c = qvon_next(c)) k.push_back(qvon_key(c) ? qvon_key(c) : "<none>");
  return k;
}

TEST(Qvon, KindsAndTests) {
  qvon_t* items[] = {qvon_create_null(), qvon_create_true(), qvon_create_false(), qvon_create_bool(7),
                     qvon_create_int(3), qvon_create_double(2.5), qvon_create_string("s"),
                     qvon_create_const_string("c"), qvon_create_array(), qvon_create_object(),
                     qvon_create_binary(0, "ab", 2), qvon_create_binary(4, nullptr, 8)};
  EXPECT_TRUE(qvon_is_null(items[0]));
  EXPECT_TRUE(qvon_is_true(items[1]) && qvon_is_bool(items[1]));
  EXPECT_TRUE(qvon_is_false(items[2]) && qvon_is_bool(items[2]));
  EXPECT_TRUE(qvon_is_true(items[3]));
  EXPECT_TRUE(qvon_is_int(items[4]) && qvon_is_number(items[4]) && !qvon_is_double(items[4]));
  EXPECT_TRUE(qvon_is_double(items[5]) && qvon_is_number(items[5]));
  EXPECT_TRUE(qvon_is_string(items[6]));
  EXPECT_TRUE(qvon_is_string(items[7]));
  EXPECT_EQ(items[7]->type, 0x440u);
  EXPECT_TRUE(qvon_is_array(items[8]) && qvon_empty(items[8]));
  EXPECT_TRUE(qvon_is_object(items[9]));
  // Extension objects are binary items with a nonzero type, so both tests accept item 11, while
  // item 10 with type 0 is a plain blob.
  EXPECT_TRUE(qvon_is_binary(items[10]) && !qvon_is_ext_object(items[10]));
  EXPECT_TRUE(qvon_is_binary(items[11]) && qvon_is_ext_object(items[11]));
  EXPECT_EQ(qvon_get_binary_length(items[10]), 2u);
  EXPECT_EQ(std::string((char*)qvon_get_binary_data(items[10]), 2), "ab");
  EXPECT_EQ(qvon_get_binary_type(items[11]), 4);
  // Type 0 doubles as the answer for items that are no extension object, whether plain blob or
  // string.
  EXPECT_EQ(qvon_get_ext_type(items[10]), 0);
  EXPECT_EQ(qvon_get_ext_type(items[6]), 0);
  EXPECT_EQ(qvon_create_string(nullptr), nullptr);
  EXPECT_FALSE(qvon_is_null(nullptr) || qvon_is_object(nullptr) || qvon_is_ext_object(nullptr));
  // The loop variable is a reference to the array slot, so the delete receives the address of the
  // stored handle and not of a copy.
  for (auto*& i : items) qvon_deep_delete(&i);
}

TEST(Qvon, NumberConversions) {
  qvon_t* d = qvon_create_double(2.9);
  qvon_t* n = qvon_create_double(-2.9);
  qvon_t* i = qvon_create_int(3);
  qvon_t* s = qvon_create_string("7");
  qvon_t* big = qvon_create_double(1e300);
  // Conversion truncates toward zero: 2.9 gives 2 and -2.9 gives -2, not -3.
  EXPECT_EQ(qvon_get_int(d), 2);
  EXPECT_EQ(qvon_get_int(n), -2);
  EXPECT_EQ(qvon_get_double(i), 3.0);
  // Strings are not parsed as numbers; "7" reads as 0.
  EXPECT_EQ(qvon_get_int(s), 0);
  EXPECT_EQ(qvon_get_double(s), 0.0);
  EXPECT_EQ(qvon_get_int(big), INT64_MAX);  // saturates instead of overflowing
  EXPECT_EQ(qvon_get_int(nullptr), 0);
  {
    // The capture starts after the conversions above, so its counts cover just the two calls in
    // this block.
    qvtest::LogCapture log;
    qvon_get_int(d);
    qvon_get_double(i);
    EXPECT_EQ(log.count_level("[qvon_get_int] Cast double to int64.\n", 0), 1);
    EXPECT_EQ(log.count_level("[qvon_get_double] Cast int64 to double.\n", 0), 1);
  }
  for (qvon_t** p : {&d, &n, &i, &s, &big}) qvon_deep_delete(p);
}

TEST(Qvon, LookupsExactAndCaseInsensitive) {
  qvon_t* o = qvon_create_object();
  qvon_add_item_to_object(o, "Image", qvon_create_int(1));
  qvon_add_item_to_object(o, "image", qvon_create_int(2));
  // The getter matches the exact case and so tells the two keys apart, while qvon_has_child
  // ignores case and finds "IMAGE". Both compare whole keys, which is why "imag" and "images"
  // fail.
  EXPECT_EQ(qvon_get_int(qvon_get_object_item(o, "image")), 2);
  EXPECT_EQ(qvon_get_object_item(o, "IMAGE"), nullptr);
  EXPECT_EQ(qvon_has_child(o, "IMAGE"), 1);
  EXPECT_EQ(qvon_has_child(o, "imag"), 0);
  EXPECT_EQ(qvon_has_child(o, "images"), 0);
  qvon_add_item_to_array(o, qvon_create_int(3));  // a member without a key never matches
  EXPECT_EQ(qvon_array_size(o), 3);
  // A missing key is not the same as an empty one, so the keyless member is not found here.
  EXPECT_EQ(qvon_get_object_item(o, ""), nullptr);
  qvon_deep_delete(&o);
}

TEST(Qvon, DuplicateKeysAndNullItems) {
  qvon_t* o = qvon_create_object();
  qvon_add_item_to_object(o, "a", qvon_create_int(1));
  qvon_add_item_to_object(o, "b", qvon_create_int(2));
  qvon_add_item_to_object(o, "a", qvon_create_int(3));
  // A null item is stored as a null value, so the key exists afterwards.
  qvon_add_item_to_object(o, "k", nullptr);
  EXPECT_EQ(qvon_array_size(o), 4);
  // Duplicates are kept side by side, and a lookup returns the first one added.
  EXPECT_EQ(qvon_get_int(qvon_get_object_item(o, "a")), 1);
  EXPECT_TRUE(qvon_is_null(qvon_get_object_item(o, "k")));
  expect_list_ok(o);
  qvon_add_item_to_object(nullptr, "x", nullptr);
  // Without a key nothing is added, so the size stays at 4.
  qvon_add_item_to_object(o, nullptr, nullptr);
  EXPECT_EQ(qvon_array_size(o), 4);
  // A container inside itself would form a cycle that the recursive walks could never finish, so
  // the call is refused.
  EXPECT_EQ(qvon_add_item_to_array(o, o), 0);
  qvon_deep_delete(&o);
}

TEST(Qvon, ArrayIndexInsertDetachDelete) {
  qvon_t* a = qvon_create_array();
  for (int i = 0; i < 3; ++i) qvon_add_item_to_array(a, qvon_create_int(i));
  EXPECT_EQ(qvon_get_array_item(a, -1), nullptr);
  EXPECT_EQ(qvon_get_array_item(a, qvon_array_size(a)), nullptr);
  // An index past the end appends, so position 100 becomes position 3.
  qvon_insert_item_in_array(a, 100, qvon_create_int(3));
  EXPECT_EQ(qvon_get_int(qvon_get_array_item(a, 3)), 3);
  qvon_insert_item_in_array(a, 0, qvon_create_int(-1));
  // Index 2 is counted after the previous insert: the list is then -1, 0, 1, 2, 3, and 9 lands
  // before 1.
  qvon_insert_item_in_array(a, 2, qvon_create_int(9));
  expect_list_ok(a);
  std::vector<int64_t> v;
  for (qvon_t* c = qvon_child(a); c; c = qvon_next(c)) v.push_back(qvon_get_int(c));
  EXPECT_EQ(v, (std::vector<int64_t>{-1, 0, 9, 1, 2, 3}));
  // Removing the tail has to move first->prev to the new last child. The detached item comes back
  // with both links cleared and belongs to the caller.
  qvon_t* last = qvon_detach_from_array(a, 5);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->next, nullptr);
  EXPECT_EQ(last->prev, nullptr);
  expect_list_ok(a);
  // Removing the head makes the second child the first, and its prev must now point at the tail.
  qvon_t* first = qvon_detach_from_array(a, 0);
  expect_list_ok(a);
  // What remains is 0, 9, 1, 2, so index 1 removes the 9 and leaves three items.
  qvon_delete_item_from_array(a, 1);
  expect_list_ok(a);
  EXPECT_EQ(qvon_array_size(a), 3);
  EXPECT_EQ(qvon_detach_from_array(a, 7), nullptr);
  qvon_deep_delete(&last);
  qvon_deep_delete(&first);
  qvon_deep_delete(&a);
  EXPECT_EQ(a, nullptr);
  // Deleting through an already nulled handle, or through a null address, is accepted by these
  // calls, so cleanup code may run twice.
  qvon_deep_delete(&a);
  qvon_shallow_delete(&a);
  qvon_deep_delete(nullptr);
}

TEST(Qvon, ReplaceKeepsMemberName) {
  qvon_t* o = qvon_create_object();
  qvon_add_item_to_object(o, "a", qvon_create_int(1));
  qvon_add_item_to_object(o, "k", qvon_create_int(2));
  qvon_add_item_to_object(o, "z", qvon_create_int(3));
  // The three keys cover the middle, first and last positions, which need different links
  // repaired.
  for (const char* k : {"k", "a", "z"}) {
    qvon_t* fresh = qvon_create_string("new");
    // The new item has no key of its own; it takes over the name and the place of the one it
    // replaces.
    EXPECT_EQ(qvon_replace_item_via_ptr(o, qvon_get_object_item(o, k), fresh), 1);
    EXPECT_EQ(qvon_get_object_item(o, k), fresh);
    expect_list_ok(o);
  }
  EXPECT_EQ(keys(o), (std::vector<std::string>{"a", "k", "z"}));
  qvon_t* same = qvon_get_object_item(o, "k");
  // Replacing an item by itself reports success and must not free it, as the tree goes on using
  // it.
  EXPECT_EQ(qvon_replace_item_via_ptr(o, same, same), 1);
  EXPECT_EQ(qvon_replace_item_via_ptr(o, nullptr, same), 0);
  // An item that is not a child is refused instead of corrupting both lists.
  qvon_t* stranger = qvon_create_int(5);
  qvon_t* other = qvon_create_int(6);
  // A refused replacement takes no ownership, so the caller still has to delete both items.
  EXPECT_EQ(qvon_replace_item_via_ptr(o, stranger, other), 0);
  qvon_deep_delete(&stranger);
  qvon_deep_delete(&other);
  // The only child replaced.
  qvon_t* one = qvon_create_array();
  qvon_add_item_to_array(one, qvon_create_int(1));
  EXPECT_EQ(qvon_replace_item_via_ptr(one, qvon_child(one), qvon_create_int(2)), 1);
  expect_list_ok(one);
  EXPECT_EQ(qvon_get_int(qvon_child(one)), 2);
  qvon_deep_delete(&one);
  qvon_delete_item_from_object(o, "k");
  EXPECT_EQ(keys(o), (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(qvon_detach_item_from_object(o, "missing"), nullptr);
  qvon_deep_delete(&o);
}

TEST(Qvon, ConstNamesAndDuplication) {
  // The name is stored as a pointer and not copied, so it must outlive each item that uses it,
  // duplicates included; static storage ensures that.
  static const char kName[] = "const-key";
  qvon_t* o = qvon_create_object();
  qvon_add_item_to_object_with_const_name(o, kName, qvon_create_const_string("shared text"));
  qvon_t* child = qvon_create_object();
  qvon_add_item_to_object(child, "x", qvon_create_binary(0, "xyz", 3));
  qvon_add_item_to_object(o, "child", child);
  qvon_t* member = qvon_get_object_item(o, kName);
  EXPECT_EQ(qvon_key(member), kName);
  EXPECT_TRUE(member->type & QVON_KEY_IS_CONST);

  qvon_t* deep = qvon_duplicate(o, 1);
  qvon_t* flat = qvon_duplicate(o, 0);
  qvon_t* dup_member = qvon_get_object_item(deep, kName);
  EXPECT_EQ(dup_member->type, QVON_STRING | QVON_KEY_IS_CONST);  // an owned string, the constant key shared
  // The text of a constant string is copied into the duplicate, so the pointers differ although
  // the contents match.
  EXPECT_NE(qvon_get_string(dup_member), qvon_get_string(member));
  EXPECT_STREQ(qvon_get_string(dup_member), "shared text");
  EXPECT_EQ(qvon_key(dup_member), kName);
  EXPECT_EQ(qvon_get_binary_length(qvon_get_object_item(qvon_get_object_item(deep, "child"), "x")), 3u);
  // Without the recursive flag the container is copied without its children.
  EXPECT_EQ(qvon_array_size(flat), 0);
  EXPECT_EQ(qvon_duplicate(nullptr, 1), nullptr);
  qvon_deep_delete(&deep);
  qvon_deep_delete(&flat);
  qvon_deep_delete(&o);
}

// Registers the test type anew for each test, since quorvex_deinit empties the registry. A test
// may therefore unregister or replace the type without affecting the others.
class QvonExt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_init("qvon-test"), 0);
    const quorvex_ext_type_t t = qvtest::test_type();
    ASSERT_EQ(qvon_register_extend_type(&t), 0);
  }
  void TearDown() override { quorvex_deinit(); }
};

TEST_F(QvonExt, RegistryRefusesTakenCodes) {
  qvtest::LogCapture log;
  quorvex_ext_type_t t = qvtest::test_type();
  t.tag = "DUP";
  // The code is taken, so the call fails and the earlier registration stays in force, as the
  // lookup below shows.
  EXPECT_EQ(qvon_register_extend_type(&t), -4);
  EXPECT_EQ(log.count_level(
                "Fail to register extension QvON type [DUP] as type code [13], it has been occupied by [TOB]!\n", 4),
            1);
  EXPECT_STREQ(qvon_find_extend_type(13)->tag, "TOB");
  // An extension item needs a registered type; code 7 has none here.
  EXPECT_EQ(qvon_create_ext_object(7, nullptr), nullptr);
  qvon_unregister_extend_type(13);
  EXPECT_EQ(qvon_find_extend_type(13), nullptr);
  // Once unregistered, the code is free and the same struct that was refused above is accepted.
  EXPECT_EQ(qvon_register_extend_type(&t), 0);
}

TEST_F(QvonExt, ReferencesTakenAndReleasedByTheWalks) {
  qvtest::Counted obj;
  qvon_t* doc = qvon_create_object();
  qvon_t* list = qvon_create_array();
  qvon_add_item_to_array(list, qvon_create_ext_object(qvtest::kTestCode, &obj));
  qvon_add_item_to_object(doc, "list", list);
  qvon_add_item_to_object(doc, "one", qvon_create_ext_object(qvtest::kTestCode, &obj));
  // Creating an extension item takes a reference, wherever the item is later placed: one is in the
  // nested array, the other directly in the object.
  EXPECT_EQ(obj.refs, 2);
  void* out = nullptr;
  EXPECT_EQ(qvon_get_ext_data(qvon_get_object_item(doc, "one"), &out), 0);
  EXPECT_EQ(out, &obj);
  // The item has to be an extension object and the out pointer must be given; either failure
  // returns -1.
  EXPECT_EQ(qvon_get_ext_data(qvon_get_object_item(doc, "list"), &out), -1);
  EXPECT_EQ(qvon_get_ext_data(qvon_get_object_item(doc, "one"), nullptr), -1);

  qvon_t* copy = qvon_duplicate(doc, 1);
  // The deep copy takes a reference for both extension items, so 2 becomes 4.
  EXPECT_EQ(obj.refs, 4);
  qvon_delete_item_from_object(copy, "one");
  EXPECT_EQ(obj.refs, 3);
  // Replacing the array deletes it, and that walk reaches the item nested inside: 3 drops to 2.
  qvon_replace_item_via_ptr(copy, qvon_get_object_item(copy, "list"), qvon_create_null());
  EXPECT_EQ(obj.refs, 2);
  // By now the copy holds no extension item, so deleting it leaves the count at 2.
  qvon_deep_delete(&copy);
  qvon_t* shallow = qvon_duplicate(doc, 1);
  EXPECT_EQ(obj.refs, 4);
  qvon_shallow_delete(&shallow);  // releases no extension object
  EXPECT_EQ(obj.refs, 4);
  // The two references that the shallow delete left behind are settled by hand, so the last delete
  // can bring the count to 0.
  obj.refs -= 2;
  qvon_deep_delete(&doc);
  EXPECT_EQ(obj.refs, 0);
}

TEST_F(QvonExt, UnregisteredTypeIsAPlainBlob) {
  qvtest::Counted obj;
  qvon_t* item = qvon_create_ext_object(qvtest::kTestCode, &obj);
  // Deleting needs the registered type to find the release function, so unregister a type only
  // after its items are gone.
  qvon_unregister_extend_type(qvtest::kTestCode);
  qvon_deep_delete(&item);
  EXPECT_EQ(obj.refs, 1);  // its object is not released once its type is gone
}

}  // namespace
