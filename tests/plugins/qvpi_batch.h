// Shared by the test annotators: one answer per request, or an array of answers for a batch.
#pragma once

#include "qvon.h"

template <class Answer>
qvon_t* answer_request(const qvon_t* request, Answer&& answer) {
  if (!qvon_is_array(request)) return answer(request);
  qvon_t* all = qvon_create_array();
  for (const qvon_t* r = qvon_child(request); r; r = qvon_next(r)) qvon_add_item_to_array(all, answer(r));
  return all;
}
