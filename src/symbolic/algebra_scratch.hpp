// Reused scratch vectors for the algebra's walks.
//
// The normaliser's walks (preorder lists, folding stacks) ran once per node entered and each made
// and freed its own vectors. A scratch_vector takes a vector from a free list of its element type
// and gives it back, emptied but with its capacity, when it goes out of scope. Walks nest (a hash
// or a fold can start another walk), so each live scratch_vector has a vector of its own.
#pragma once
#include <memory>
#include <vector>

namespace lor {

template <class T> class scratch_vector {
 public:
  scratch_vector() {
    auto& spare = spares();
    if (spare.empty()) {
      vector_ = std::make_unique<std::vector<T>>();
    } else {
      vector_ = std::move(spare.back());
      spare.pop_back();
    }
  }
  ~scratch_vector() {
    vector_->clear();
    spares().push_back(std::move(vector_));
  }
  scratch_vector(const scratch_vector&) = delete;
  scratch_vector& operator=(const scratch_vector&) = delete;

  std::vector<T>& operator*() { return *vector_; }
  std::vector<T>* operator->() { return vector_.get(); }

 private:
  static std::vector<std::unique_ptr<std::vector<T>>>& spares() {
    static std::vector<std::unique_ptr<std::vector<T>>> list;
    return list;
  }
  std::unique_ptr<std::vector<T>> vector_;
};

}  // namespace lor
