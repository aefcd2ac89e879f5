#pragma once
// Variable: an unknown of the constraint solver. Copies are handles of the same unknown; the
// solver writes its value back on updateVariables(). Single-threaded like its solver.

#include <memory>
#include <string>

namespace platform::ui::cassowary {

class Variable {
  public:
    explicit Variable(std::string name = {}) : data_(std::make_shared<Data>(std::move(name))) {}

    const std::string& name() const { return data_->name; }
    double value() const { return data_->value; }
    void setValue(double value) { data_->value = value; }
    // Identity, for maps.
    const void* id() const { return data_.get(); }
    bool operator==(const Variable& other) const { return data_ == other.data_; }
    bool operator<(const Variable& other) const { return data_ < other.data_; }

  private:
    struct Data {
        explicit Data(std::string n) : name(std::move(n)) {}
        std::string name;
        double value = 0;
    };
    std::shared_ptr<Data> data_;
};

}  // namespace platform::ui::cassowary
