; accumulators.lisp: loops that carry their result in a parameter.
; The recursive call is the last thing each of these functions does, so the
; work left to do never piles up.

(define (range a b) (if (< b a) nil (cons a (range (+ a 1) b))))

; The sum of the squares from 1 to n.
(define (sumsquares n acc) (if (= n 0) acc (sumsquares (- n 1) (+ acc (* n n)))))
(sumsquares 10 0)
(sumsquares 1000 0)

; Counting the elements that pass a test.
(define (countif test l acc) (cond ((= l nil) acc) ((test (car l)) (countif test (cdr l) (+ acc 1))) (#t (countif test (cdr l) acc))))
(countif (lambda (x) (< 5 x)) (range 1 20) 0)

; Two accumulators at once: the smallest and the largest element.
(define (minmax l lo hi) (cond ((= l nil) (cons lo (cons hi nil))) ((< (car l) lo) (minmax (cdr l) (car l) hi)) ((< hi (car l)) (minmax (cdr l) lo (car l))) (#t (minmax (cdr l) lo hi))))
(define data (quote (12 -3 45 7 0 99 -17 23)))
(minmax (cdr data) (car data) (car data))

; The running totals of a list, built in reverse and turned round.
(define (revonto l acc) (if (= l nil) acc (revonto (cdr l) (cons (car l) acc))))
(define (totals l sum acc) (if (= l nil) (revonto acc nil) (totals (cdr l) (+ sum (car l)) (cons (+ sum (car l)) acc))))
(totals (range 1 10) 0 nil)

; The digits of a number, dividing by ten with repeated subtraction.
(define (digits n acc) (if (< n 10) (cons n acc) (digits (tens n 0) (cons (ones n) acc))))
(define (tens n q) (if (< n 10) q (tens (- n 10) (+ q 1))))
(define (ones n) (if (< n 10) n (ones (- n 10))))
(digits 90210 nil)
