/* The program each launcher starts: it does nothing, so what is measured
 * is the launch. */
int main(void)
{
    return 0;
}
