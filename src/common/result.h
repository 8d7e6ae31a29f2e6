#pragma once

#include <QString>

#include <optional>
#include <utility>

// What a function that can fail hands back: done, or why not. The reason travels with the
// answer so that no caller can read a result and forget its error.
class [[nodiscard]] Status
{
public:
    static Status success() { return Status(); }
    static Status failure(QString why)
    {
        Status s;
        s.m_failed = true;
        s.m_error = std::move(why);
        return s;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Why it failed ("" when it did not).
    const QString &error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

// A value, or why there is none.
template <typename T>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString why)
    {
        Result r;
        r.m_error = std::move(why);
        return r;
    }
    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }
    Status status() const { return ok() ? Status::success() : Status::failure(m_error); }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};
