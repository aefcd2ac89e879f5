// Core, the models and the screens, every object of them linked in (whole archives), without
// the shell: links only while nothing below the shell refers to what the shell defines (the
// composition root's fromRegistry<T>(), its screens and services).
int main() {
    return 0;
}
