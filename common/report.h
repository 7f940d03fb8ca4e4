/*
 * Writes the table through stdout, unchecked; close_stdout later reports lost output.
 */
#ifndef REPORT_H
#define REPORT_H

void print_heading();
void print_row(float celsius, float fahrenheit);

#endif
