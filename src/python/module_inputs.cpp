// SPDX-License-Identifier: BSD-2-Clause
#include "module_inputs.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <psnr/psnr.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace py = pybind11;

namespace {

[[noreturn]] void raise_os_error(int error, const py::str& name)
{
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    throw py::error_already_set();
}

// path: the file system's bytes, which need not be UTF-8.
int open_path(const std::string& path, const py::str& name)
{
    if (path.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
    int fd = -1;
    {
        const py::gil_scoped_release unlocked;
        fd = psnr_open_input(path.c_str(), 0);
    }
    if (fd < 0) {
        raise_os_error(-fd, name);
    }
    return fd;
}

// A memory file holding the bytes, read from its start.
int memory_file(const char* data, std::size_t size)
{
    const py::gil_scoped_release unlocked;
    const int fd = memfd_create("psnr input", MFD_CLOEXEC);
    std::size_t written = 0;
    while (fd >= 0 && written < size) {
        const ssize_t put = write(fd, data + written, size - written);
        if (put <= 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        written += static_cast<std::size_t>(put);
    }
    if (fd >= 0 && lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A buffer's bytes in its logical order: a slice with steps, or one read
// backwards, is gathered first, as bytes(memoryview(x)) would.
int buffer_file(const py::object& input)
{
    Py_buffer view{};
    if (PyObject_GetBuffer(input.ptr(), &view, PyBUF_FULL_RO) != 0) {
        throw py::error_already_set();
    }
    const auto size = static_cast<std::size_t>(view.len);
    int fd = -1;
    if (PyBuffer_IsContiguous(&view, 'C') != 0) {
        fd = memory_file(static_cast<const char*>(view.buf), size);
    } else {
        std::vector<char> gathered;
        try {
            gathered.resize(size);
        } catch (const std::bad_alloc&) {
            PyBuffer_Release(&view);
            throw;
        }
        if (PyBuffer_ToContiguous(gathered.data(), &view, view.len, 'C') != 0) {
            PyBuffer_Release(&view);
            throw py::error_already_set();
        }
        fd = memory_file(gathered.data(), size);
    }
    const int error = errno;
    PyBuffer_Release(&view);
    errno = error;
    return fd;
}

}  // namespace

measured_input open_measured_input(const py::object& input)
{
    const py::module_ os = py::module_::import("os");
    // bytes name a file, as they do for open() and every os function; video
    // in memory is any other bytes-like object.
    if (py::isinstance<py::str>(input) || py::isinstance<py::bytes>(input) ||
        py::hasattr(input, "__fspath__")) {
        const py::object path = os.attr("fspath")(input);
        const py::str name = os.attr("fsdecode")(path);
        return {open_path(std::string(py::bytes(os.attr("fsencode")(path))), name), true, name};
    }
    if (py::isinstance<py::int_>(input)) {
        int overflow = 0;
        const long long fd = PyLong_AsLongLongAndOverflow(input.ptr(), &overflow);
        const py::str name = py::str("descriptor {}").format(input);
        // As os.fstat says of a descriptor that is not open, not a read error later.
        if (overflow != 0 || fd < 0 || fd > INT_MAX || fcntl(static_cast<int>(fd), F_GETFD) < 0) {
            raise_os_error(EBADF, name);
        }
        return {static_cast<int>(fd), false, name};
    }
    if (py::hasattr(input, "fileno")) {
        const py::object name = py::getattr(input, "name", py::none());
        return {input.attr("fileno")().cast<int>(), false,
                name.is_none() ? py::str("file") : py::str(name)};
    }
    if (PyObject_CheckBuffer(input.ptr()) != 0) {
        const int fd = buffer_file(input);
        if (fd < 0) {
            raise_os_error(errno, py::str("bytes"));
        }
        return {fd, true, py::str("bytes")};
    }
    throw py::type_error(
        "an input is a path, an open binary file, a descriptor or a bytes-like object");
}

void close_measured_input(measured_input& input)
{
    if (input.owned && input.fd >= 0) {
        close(input.fd);
    }
    input.fd = -1;
}
