; strings.lisp: building strings with concat.
; A string keeps its double quotes, and concat of two strings drops the
; quotes between them, so two-argument calls give well-formed strings.

(concat "Hello, " "world!")
(define (greet name) (concat (concat "Hello, " name) "!"))
(greet "Ada")

; Joining a list of strings with a separator between them.
(define (join sep l) (cond ((= l nil) (concat)) ((= (cdr l) nil) (car l)) (#t (concat (concat (car l) sep) (join sep (cdr l))))))
(join ", " (quote ("red" "green" "blue")))
(join " and " (quote ("salt" "pepper")))

; A string repeated n times.
(define (repeat s n) (if (= n 1) s (concat s (repeat s (- n 1)))))
(repeat "ab" 4)

; Strings are compared by their text with =.
(= (greet "Ada") "Hello, Ada!")

; Digits as strings, to spell out a number.
(define (digitname d) (cond ((= d 0) "zero") ((= d 1) "one") ((= d 2) "two") ((= d 3) "three") ((= d 4) "four") ((= d 5) "five") ((= d 6) "six") ((= d 7) "seven") ((= d 8) "eight") (#t "nine")))
(define (ones n) (if (< n 10) n (ones (- n 10))))
(define (tens n q) (if (< n 10) q (tens (- n 10) (+ q 1))))
(define (spell n) (if (< n 10) (digitname n) (concat (concat (spell (tens n 0)) " ") (digitname (ones n)))))
(spell 1984)
