// SPDX-License-Identifier: BSD-2-Clause
#include "module_inputs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace py = pybind11;

namespace {

[[noreturn]] void raise_os_error(int error, const std::string& name)
{
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, py::str(name).ptr());
    throw py::error_already_set();
}

int open_path(const std::string& path)
{
    int fd = -1;
    {
        const py::gil_scoped_release unlocked;
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    struct stat status {};
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        raise_os_error(EISDIR, path);
    }
    if (fd < 0) {
        raise_os_error(errno, path);
    }
    return fd;
}

// A memory file holding the bytes, read from its start.
int memory_file(const py::buffer& bytes)
{
    const py::buffer_info info = bytes.request();
    const auto* data = static_cast<const char*>(info.ptr);
    const auto size = static_cast<std::size_t>(info.size * info.itemsize);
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

}  // namespace

measured_input open_measured_input(const py::object& input)
{
    const py::module_ os = py::module_::import("os");
    if (py::isinstance<py::str>(input) || py::hasattr(input, "__fspath__")) {
        const std::string path = py::str(os.attr("fsdecode")(os.attr("fspath")(input)));
        return {open_path(path), true, path};
    }
    if (py::isinstance<py::int_>(input)) {
        return {input.cast<int>(), false, "descriptor " + std::to_string(input.cast<int>())};
    }
    if (py::hasattr(input, "fileno")) {
        const py::object name = py::getattr(input, "name", py::none());
        return {input.attr("fileno")().cast<int>(), false,
                name.is_none() ? std::string("file") : std::string(py::str(name))};
    }
    if (PyObject_CheckBuffer(input.ptr()) != 0) {
        const int fd = memory_file(input.cast<py::buffer>());
        if (fd < 0) {
            raise_os_error(errno, "bytes");
        }
        return {fd, true, "bytes"};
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
